/* The one thing C++ cannot say: how far a call moved the stack pointer, and whether the callee
   kept the registers that every x86 calling convention leaves to it.

   uint32_t CheckedCall(const void* function, void* object, const uint32_t* slots,
                        uint32_t count, int32_t* popped, uint32_t* clobbered)

   Pushes count 4-byte argument slots (the first one last, so it lies lowest, on a 16-byte
   boundary), puts object in ECX (the object of a __thiscall member; others ignore ECX), calls
   function and stores in *popped how many bytes of arguments the callee removed (0 for
   __cdecl, 4 * count for __stdcall and for __thiscall with count slots) and in *clobbered a bit
   for each of EBX (1), ESI (2), EDI (4) and EBP (8) that the callee did not restore. Returns EAX.
   i686 only; not reentrant (the caller's frame waits in one static cell during the call). */
        .bss
        .align  4
checked_call_frame:
        .space  4

        .text
        .globl  _CheckedCall
        .def    _CheckedCall; .scl 2; .type 32; .endef
_CheckedCall:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        subl    $4, %esp                /* -16(%ebp): ESP right before the call */
        movl    %ebp, checked_call_frame
        movl    20(%ebp), %ecx          /* count */
        shll    $2, %ecx
        subl    %ecx, %esp
        andl    $-16, %esp
        addl    %ecx, %esp
        movl    16(%ebp), %esi          /* slots */
        movl    20(%ebp), %ecx
1:      testl   %ecx, %ecx
        jz      2f
        decl    %ecx
        pushl   (%esi,%ecx,4)
        jmp     1b
2:      movl    %esp, -16(%ebp)
        movl    8(%ebp), %eax           /* function */
        movl    12(%ebp), %ecx          /* object */
        movl    $0x0B0B0B0B, %ebx
        movl    $0x05050505, %esi
        movl    %esp, %edi
        call    *%eax
        movl    %ebp, %edx              /* EBP as the callee left it */
        movl    checked_call_frame, %ebp
        pushl   %eax
        xorl    %eax, %eax
        cmpl    %ebp, %edx
        je      3f
        orl     $8, %eax
3:      cmpl    $0x0B0B0B0B, %ebx
        je      4f
        orl     $1, %eax
4:      cmpl    $0x05050505, %esi
        je      5f
        orl     $2, %eax
5:      cmpl    -16(%ebp), %edi
        je      6f
        orl     $4, %eax
6:      movl    28(%ebp), %ecx
        movl    %eax, (%ecx)            /* clobbered */
        popl    %eax
        movl    %esp, %edx
        subl    -16(%ebp), %edx         /* bytes of arguments the callee removed */
        movl    24(%ebp), %ecx
        movl    %edx, (%ecx)            /* popped */
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
