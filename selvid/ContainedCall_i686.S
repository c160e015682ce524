# The 32-bit frame of the fault containment (selvid/FaultGuard.cpp).
#
#   int SelvidCallContained(void (*body)(void*), void* argument, uint32_t* keptStack)   (cdecl)
#
# Saves the caller's registers on its own stack, keeps that stack pointer in *keptStack, calls
# body(argument) and returns 1. The fault handler resumes a faulting thread at
# SelvidContainedLanding with the kept stack pointer: the frames above it are abandoned and the
# call returns 0, with the caller's ebx, esi, edi and ebp restored from the stack.
        .text
        .globl  _SelvidCallContained
        .def    _SelvidCallContained; .scl 2; .type 32; .endef
_SelvidCallContained:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    16(%ebp), %eax          # keptStack
        movl    %esp, (%eax)
        andl    $-16, %esp              # the body gets a 16-byte aligned stack
        subl    $12, %esp
        pushl   12(%ebp)                # argument
        call    *8(%ebp)                # body
        movl    $1, %eax
        leal    -12(%ebp), %esp
        jmp     .Lrestore

        .globl  _SelvidContainedLanding
        .def    _SelvidContainedLanding; .scl 2; .type 32; .endef
_SelvidContainedLanding:
        cld
        xorl    %eax, %eax
.Lrestore:
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
