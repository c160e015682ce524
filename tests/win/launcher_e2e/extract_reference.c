/* Benchmark reference (not a test): extracts a package the barest way, with the same zlib and
 * the same reads and writes as the stub (64 KiB reads, 256 KiB inflate buffer, one WriteFile per
 * piece), and no window, no checks and no messages. Prints the bytes written and the time.
 *   extract_reference.exe PACKAGE TARGET_FOLDER */
#include <windows.h>
#include <zlib.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Walks the package's length-prefixed blocks, from the offset in its trailer up to the trailer
   itself, and writes the file blocks into the target folder. main inflates or copies each block
   and hands the pieces to Take, which gathers the header, opens the file through OpenTarget and
   writes the rest. Handle, buffers, name list and byte total are static, so one run handles one
   package. */
#define INPUT_PIECE 65536
#define OUTPUT_PIECE 262144
#define TRAILER 74
#define MAX_NAMES 4096

static HANDLE package;
static char input[INPUT_PIECE];
static char output[OUTPUT_PIECE];
static char names[MAX_NAMES][260];
static int nameCount;
static uint64_t written;

/* The offset travels in the OVERLAPPED, so no seek is needed; a short read counts as failure. */
static int ReadAt(uint64_t offset, void* buffer, DWORD count) {
  OVERLAPPED at;
  DWORD got = 0;
  memset(&at, 0, sizeof(at));
  at.Offset = (DWORD)(offset & 0xFFFFFFFFu);
  at.OffsetHigh = (DWORD)(offset >> 32);
  return ReadFile(package, buffer, count, &got, &at) && got == count;
}

static uint32_t U32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Opens the file a block writes: made anew for the first block of a name, appended to later. */
static HANDLE OpenTarget(const char* folder, const char* name) {
  char path[MAX_PATH + 300];
  int first = 1, i;
  HANDLE file;
  /* Letter case is ignored, as in Windows file names: "DATA.BIN" after "data.bin" appends. */
  for (i = 0; i < nameCount; ++i)
    if (_stricmp(names[i], name) == 0) first = 0;
  if (first && nameCount < MAX_NAMES) strcpy(names[nameCount++], name);
  snprintf(path, sizeof(path), "%s\\%s", folder, name);
  file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, first ? CREATE_ALWAYS : OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  /* OPEN_ALWAYS leaves the position at 0, so without this a later block would overwrite the first. */
  if (file != INVALID_HANDLE_VALUE && !first) SetFilePointer(file, 0, NULL, FILE_END);
  return file;
}

/* Hands one piece of a block's content on: the header up to its NUL byte names the file. */
static void Take(const char* folder, const char* data, size_t size, HANDLE* file, int* inHeader, char* header,
                 size_t* headerLength) {
  DWORD done;
  if (*inHeader) {
    const char* nul = memchr(data, 0, size);
    size_t take = nul ? (size_t)(nul - data) : size;
    char name[260];
    const char* end;
    if (*headerLength + take < 65536) memcpy(header + *headerLength, data, take);
    *headerLength += take;
    if (!nul) return;
    *inHeader = 0;
    header[*headerLength < 65536 ? *headerLength : 65535] = 0;
    /* The header's first character is its own delimiter, and the name runs to the next one:
       "|a.exe*|" gives "a.exe*", cut to "a.exe" below. On an early return the file stays invalid
       and the block's content is dropped. */
    end = strchr(header + 1, header[0]);
    if (!end || end - header - 1 >= 260) return;
    memcpy(name, header + 1, (size_t)(end - header - 1));
    name[end - header - 1] = 0;
    if (strchr(name, '*')) *strchr(name, '*') = 0;
    *file = OpenTarget(folder, name);
    /* Content can follow the NUL in the same piece: with the NUL at index 40 of 1000 bytes, 959
       remain to write. */
    data = nul + 1;
    size -= take + 1;
  }
  if (*file != INVALID_HANDLE_VALUE && size > 0 && WriteFile(*file, data, (DWORD)size, &done, NULL)) written += done;
}

int main(int argc, char** argv) {
  unsigned char head[264], trailer[TRAILER], length[4];
  LARGE_INTEGER frequency, start, stop, size;
  uint64_t end, pos;
  int tables, blockNo = 0;
  static char header[65536];
  if (argc != 3) {
    fprintf(stderr, "usage: extract_reference PACKAGE TARGET_FOLDER\n");
    return 2;
  }
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  package = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  if (package == INVALID_HANDLE_VALUE || !GetFileSizeEx(package, &size)) return 1;
  end = (uint64_t)size.QuadPart;
  if (ReadAt(0, head, sizeof(head)) && head[0] == 'M' && head[1] == 'Z') {
    unsigned char pe[2];
    /* The high half comes first, each half little-endian. A nonzero value, accepted only with "PE"
       at 256, replaces the file size as the package's end. */
    const uint64_t field = (uint64_t)U32(head + 248) << 32 | U32(head + 252);
    if (ReadAt(256, pe, 2) && pe[0] == 'P' && pe[1] == 'E' && field != 0) end = field;
  }
  if (!ReadAt(end - TRAILER, trailer, TRAILER)) return 1;
  tables = trailer[1] ? trailer[1] : 2;
  pos = U32(trailer + 4);
  end -= TRAILER;
  while (pos + 4 <= end && ReadAt(pos, length, 4)) {
    /* The sign tells the storage: 500 is 500 bytes of zlib data, -500 is 500 bytes stored as they
       are. Widening before the negation keeps the lowest 32-bit value from overflowing. */
    const int32_t c = (int32_t)U32(length);
    const uint64_t blockSize = c < 0 ? (uint64_t)(-(int64_t)c) : (uint64_t)c;
    uint64_t at = pos + 4, left = blockSize;
    HANDLE file = INVALID_HANDLE_VALUE;
    int inHeader = 1;
    size_t headerLength = 0;
    /* Moves on before the continue, so skipped blocks are passed over too. */
    pos += 4 + blockSize;
    /* The leading table blocks hold no files; empty blocks still count towards them. */
    if (++blockNo <= tables || blockSize == 0) continue;
    if (c > 0) {
      z_stream stream;
      int result = Z_OK;
      memset(&stream, 0, sizeof(stream));
      inflateInit(&stream);
      for (;;) {
        size_t produced;
        /* One input piece can fill the output several times, so more is read only once it is used
           up. */
        if (stream.avail_in == 0 && left > 0) {
          const DWORD piece = (DWORD)(left < INPUT_PIECE ? left : INPUT_PIECE);
          if (!ReadAt(at, input, piece)) break;
          at += piece;
          left -= piece;
          stream.next_in = (Bytef*)input;
          stream.avail_in = piece;
        }
        stream.next_out = (Bytef*)output;
        stream.avail_out = OUTPUT_PIECE;
        result = inflate(&stream, Z_NO_FLUSH);
        produced = OUTPUT_PIECE - stream.avail_out;
        /* Runs before the result is checked, because the call that ends the stream can still
           deliver output. */
        Take(argv[2], output, produced, &file, &inHeader, header, &headerLength);
        if (result == Z_STREAM_END || (result < 0 && result != Z_BUF_ERROR)) break;
        /* A stream cut short ends here; otherwise Z_BUF_ERROR would repeat forever. */
        if (produced == 0 && stream.avail_in == 0 && left == 0) break;
      }
      inflateEnd(&stream);
    } else {
      while (left > 0) {
        const DWORD piece = (DWORD)(left < INPUT_PIECE ? left : INPUT_PIECE);
        if (!ReadAt(at, input, piece)) break;
        at += piece;
        left -= piece;
        Take(argv[2], input, piece, &file, &inHeader, header, &headerLength);
      }
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  CloseHandle(package);
  QueryPerformanceCounter(&stop);
  printf("reference bytes=%llu ms=%.1f\n", (unsigned long long)written,
         1000.0 * (double)(stop.QuadPart - start.QuadPart) / (double)frequency.QuadPart);
  return 0;
}
