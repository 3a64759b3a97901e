// Reading a PE image, 32-bit (PE32) or 64-bit (PE32+), either as the bytes
// of its file or as the loader mapped it into this process. Every read is bounds-checked: a damaged or
// truncated image gives NULL, never a read outside the buffer.
//
//   PeImage pe;
//   PeFile file;
//   if (ReadPeFile(path, &file) && OpenPe(&pe, file.data, file.size, false)) ...
//   if (OpenMappedPe(&pe, module)) ...   // RVAs are offsets from the module
#ifndef TOVANAHOOK_PE_READ_H
#define TOVANAHOOK_PE_READ_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <stddef.h>
#include <string.h>

struct PeImage {
  const BYTE* base;
  DWORD size;    // bytes readable at base
  bool mapped;   // true: an RVA is an offset from base; false: file offsets
  const IMAGE_FILE_HEADER* file;
  WORD magic;    // IMAGE_NT_OPTIONAL_HDR32_MAGIC, or IMAGE_NT_OPTIONAL_HDR64_MAGIC for PE32+
  // The optional header's fields that both forms have, at their own offsets.
  DWORD sizeOfImage;
  DWORD sizeOfHeaders;
  const IMAGE_DATA_DIRECTORY* directories;
  DWORD directoryCount;
  const IMAGE_SECTION_HEADER* sections;
  int sectionCount;
};

inline bool PeRangeOk(const PeImage* pe, DWORD offset, DWORD length) {
  return offset <= pe->size && length <= pe->size - offset;
}

inline bool OpenPe(PeImage* pe, const void* base, DWORD size, bool mapped) {
  ZeroMemory(pe, sizeof *pe);
  pe->base = static_cast<const BYTE*>(base);
  pe->size = size;
  pe->mapped = mapped;
  if (!base || !PeRangeOk(pe, 0, sizeof(IMAGE_DOS_HEADER))) return false;
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pe->base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0) return false;
  DWORD ntOffset = static_cast<DWORD>(dos->e_lfanew);
  if (!PeRangeOk(pe, ntOffset, sizeof(IMAGE_NT_HEADERS32))) return false;
  const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(pe->base + ntOffset);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
  DWORD optionalOffset = ntOffset + offsetof(IMAGE_NT_HEADERS32, OptionalHeader);
  WORD optionalSize = nt->FileHeader.SizeOfOptionalHeader;
  if (nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    const IMAGE_OPTIONAL_HEADER32* o = &nt->OptionalHeader;
    if (optionalSize < offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory)) return false;
    pe->sizeOfImage = o->SizeOfImage;
    pe->sizeOfHeaders = o->SizeOfHeaders;
    pe->directories = o->DataDirectory;
    pe->directoryCount = o->NumberOfRvaAndSizes;
    if (pe->directoryCount > (optionalSize - offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory)) / sizeof(IMAGE_DATA_DIRECTORY))
      return false;
  } else if (nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    if (!PeRangeOk(pe, optionalOffset, sizeof(IMAGE_OPTIONAL_HEADER64))) return false;
    const IMAGE_OPTIONAL_HEADER64* o = reinterpret_cast<const IMAGE_OPTIONAL_HEADER64*>(pe->base + optionalOffset);
    if (optionalSize < offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)) return false;
    pe->sizeOfImage = o->SizeOfImage;
    pe->sizeOfHeaders = o->SizeOfHeaders;
    pe->directories = o->DataDirectory;
    pe->directoryCount = o->NumberOfRvaAndSizes;
    if (pe->directoryCount > (optionalSize - offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)) / sizeof(IMAGE_DATA_DIRECTORY))
      return false;
  } else {
    return false;
  }
  DWORD sectionsOffset = optionalOffset + optionalSize;
  DWORD count = nt->FileHeader.NumberOfSections;
  if (!PeRangeOk(pe, sectionsOffset, count * sizeof(IMAGE_SECTION_HEADER))) return false;
  pe->file = &nt->FileHeader;
  pe->magic = nt->OptionalHeader.Magic;
  pe->sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(pe->base + sectionsOffset);
  pe->sectionCount = static_cast<int>(count);
  return true;
}

// The image as this process's loader mapped it.
inline bool OpenMappedPe(PeImage* pe, HMODULE module) {
  if (!module) return false;
  // The headers first, to learn how large the image is.
  if (!OpenPe(pe, module, 4096, true)) return false;
  return OpenPe(pe, module, pe->sizeOfImage, true);
}

// The section header of that exact name (up to 8 characters), or NULL.
inline const IMAGE_SECTION_HEADER* PeSection(const PeImage* pe, const char* name) {
  char wanted[IMAGE_SIZEOF_SHORT_NAME] = {};
  strncpy(wanted, name, sizeof wanted);
  for (int i = 0; i < pe->sectionCount; ++i)
    if (memcmp(pe->sections[i].Name, wanted, sizeof wanted) == 0) return &pe->sections[i];
  return NULL;
}

// How many sections carry that name.
inline int PeSectionCount(const PeImage* pe, const char* name) {
  char wanted[IMAGE_SIZEOF_SHORT_NAME] = {};
  strncpy(wanted, name, sizeof wanted);
  int n = 0;
  for (int i = 0; i < pe->sectionCount; ++i)
    if (memcmp(pe->sections[i].Name, wanted, sizeof wanted) == 0) ++n;
  return n;
}

// The section that holds the RVA, or NULL.
inline const IMAGE_SECTION_HEADER* PeSectionOf(const PeImage* pe, DWORD rva) {
  for (int i = 0; i < pe->sectionCount; ++i) {
    const IMAGE_SECTION_HEADER* s = &pe->sections[i];
    DWORD extent = s->Misc.VirtualSize ? s->Misc.VirtualSize : s->SizeOfRawData;
    if (rva >= s->VirtualAddress && rva - s->VirtualAddress < extent) return s;
  }
  return NULL;
}

// `length` bytes at the RVA, or NULL when they are not all in the image (in a
// file: not all in the headers or in one section's raw data).
inline const void* PeAt(const PeImage* pe, DWORD rva, DWORD length) {
  if (pe->mapped) return PeRangeOk(pe, rva, length) ? pe->base + rva : NULL;
  if (rva < pe->sizeOfHeaders)
    return rva + length <= pe->sizeOfHeaders && PeRangeOk(pe, rva, length) ? pe->base + rva : NULL;
  const IMAGE_SECTION_HEADER* s = PeSectionOf(pe, rva);
  if (!s) return NULL;
  DWORD inSection = rva - s->VirtualAddress;
  if (inSection > s->SizeOfRawData || length > s->SizeOfRawData - inSection) return NULL;
  DWORD offset = s->PointerToRawData + inSection;
  return PeRangeOk(pe, offset, length) ? pe->base + offset : NULL;
}

// The section's own bytes (raw data in a file, the mapped view otherwise).
inline const BYTE* PeSectionData(const PeImage* pe, const IMAGE_SECTION_HEADER* s, DWORD length) {
  return static_cast<const BYTE*>(PeAt(pe, s->VirtualAddress, length));
}

// A NUL-terminated ANSI string at the RVA, or NULL when it runs off the image.
inline const char* PeString(const PeImage* pe, DWORD rva) {
  for (DWORD n = 1; n <= 4096; ++n) {
    const char* p = static_cast<const char*>(PeAt(pe, rva, n));
    if (!p) return NULL;
    if (p[n - 1] == 0) return p;
  }
  return NULL;
}

inline const IMAGE_DATA_DIRECTORY* PeDirectory(const PeImage* pe, int index) {
  if (index < 0 || static_cast<DWORD>(index) >= pe->directoryCount) return NULL;
  return &pe->directories[index];
}

// The DLL names of the import table, in table order; returns how many, or -1
// when the table is damaged.
inline int PeImportNames(const PeImage* pe, const char** names, int max) {
  const IMAGE_DATA_DIRECTORY* dir = PeDirectory(pe, IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (!dir || !dir->VirtualAddress) return 0;
  int n = 0;
  for (DWORD rva = dir->VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const IMAGE_IMPORT_DESCRIPTOR* d =
        static_cast<const IMAGE_IMPORT_DESCRIPTOR*>(PeAt(pe, rva, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
    if (!d) return -1;
    if (!d->Name && !d->FirstThunk) return n;
    const char* name = PeString(pe, d->Name);
    if (!name || n >= max) return -1;
    names[n++] = name;
  }
}

// A whole file in memory, from the process heap.
struct PeFile {
  BYTE* data;
  DWORD size;
};

inline bool ReadPeFile(const char* path, PeFile* file) {
  ZeroMemory(file, sizeof *file);
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0, size = GetFileSize(f, &high);
  bool ok = size != INVALID_FILE_SIZE && high == 0 && size > 0;
  if (ok) {
    file->data = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, size));
    DWORD got = 0;
    ok = file->data && ReadFile(f, file->data, size, &got, NULL) && got == size;
    file->size = size;
  }
  CloseHandle(f);
  if (!ok && file->data) HeapFree(GetProcessHeap(), 0, file->data);
  if (!ok) ZeroMemory(file, sizeof *file);
  return ok;
}

inline void FreePeFile(PeFile* file) {
  if (file->data) HeapFree(GetProcessHeap(), 0, file->data);
  ZeroMemory(file, sizeof *file);
}

// The path of a library beside this program, where the build puts them all:
// by default tovanahook.dll.
inline void LibraryPath(char* out, DWORD size, const char* file = "tovanahook.dll") {
  DWORD n = GetModuleFileNameA(NULL, out, size);
  while (n > 0 && out[n - 1] != '\\' && out[n - 1] != '/') --n;
  lstrcpynA(out + n, file, static_cast<int>(size - n));
}

#endif  // TOVANAHOOK_PE_READ_H
