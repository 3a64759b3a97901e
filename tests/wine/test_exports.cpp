// The built library files as a host and the loader see them: tovanahook.dll
// and its 64-bit twin tovanahook64.dll, each with its export names and
// ordinals, its shared block's section, and the DLLs it imports. Read from
// the files themselves, so that a wrong definition file, a lost section
// attribute or a stray import shows here even when the code still runs.
#include "pe_read.h"
#include "testlib.h"

namespace {

// One library file, read once per case and row.
struct Image {
  PeFile file;
  PeImage pe;
};

bool OpenLibraryFile(Image* image, const char* name) {
  char path[MAX_PATH];
  LibraryPath(path, sizeof path, name);
  if (!ReadPeFile(path, &image->file)) {
    testlib::Out("  cannot read %s (error %lu)\n", path, GetLastError());
    return false;
  }
  return OpenPe(&image->pe, image->file.data, image->file.size, false);
}

struct ExportRow {
  WORD ordinal;
  const char* name;
};

enum { kExportCount = 10 };

// The two libraries. Ordinals follow the alphabetical order of the
// undecorated names; the 32-bit caption hook keeps the decorated name a
// host's loader asks for, x86-64 has no decoration.
struct Library {
  const char* file;
  WORD machine;
  WORD magic;
  ExportRow exports[kExportCount];
  // The linker of each bitness rounds the section up to its own alignment.
  DWORD sharedSizeMost;
};

const Library kLibraries[] = {
    {"tovanahook.dll",
     IMAGE_FILE_MACHINE_I386,
     IMAGE_NT_OPTIONAL_HDR32_MAGIC,
     {{1, "TovanaGetButtonStateInfo"},
      {2, "TovanaSetGlobalScreenShareState"},
      {3, "TovanaSetHookHandle"},
      {4, "TovanaSetHookHandleAndThread"},
      {5, "TovanaSetHookWindow"},
      {6, "TovanaSetMainWindow"},
      {7, "TovanaUnHook"},
      {8, "TovanaUnHookWindow"},
      {9, "_TovanaWindowCaptionHookProc@12"},
      {10, "TovanaWindowHookProc"}},
     28},
    {"tovanahook64.dll",
     IMAGE_FILE_MACHINE_AMD64,
     IMAGE_NT_OPTIONAL_HDR64_MAGIC,
     {{1, "TovanaGetButtonStateInfo"},
      {2, "TovanaSetGlobalScreenShareState"},
      {3, "TovanaSetHookHandle"},
      {4, "TovanaSetHookHandleAndThread"},
      {5, "TovanaSetHookWindow"},
      {6, "TovanaSetMainWindow"},
      {7, "TovanaUnHook"},
      {8, "TovanaUnHookWindow"},
      {9, "TovanaWindowCaptionHookProc"},
      {10, "TovanaWindowHookProc"}},
     32},
};

}  // namespace

TEST_CASE(libraries_are_a_32_bit_and_a_64_bit_dll) {
  for (const Library& lib : kLibraries) {
    testlib::SetContext("%s", lib.file);
    Image image;
    REQUIRE(OpenLibraryFile(&image, lib.file));
    CHECK_EQ(image.pe.file->Machine, lib.machine);
    CHECK((image.pe.file->Characteristics & IMAGE_FILE_DLL) != 0);
    CHECK_EQ(image.pe.magic, lib.magic);
    FreePeFile(&image.file);
  }
}

TEST_CASE(exports_are_exactly_the_ten_names_at_their_ordinals) {
  for (const Library& lib : kLibraries) {
    testlib::SetContext("%s", lib.file);
    Image image;
    REQUIRE(OpenLibraryFile(&image, lib.file));
    const PeImage* pe = &image.pe;
    const ExportRow* kExports = lib.exports;
    const IMAGE_DATA_DIRECTORY* dir = PeDirectory(pe, IMAGE_DIRECTORY_ENTRY_EXPORT);
    REQUIRE(dir && dir->VirtualAddress);
    const IMAGE_EXPORT_DIRECTORY* ed =
        static_cast<const IMAGE_EXPORT_DIRECTORY*>(PeAt(pe, dir->VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY)));
    REQUIRE(ed);
    const char* dllName = PeString(pe, ed->Name);
    CHECK(dllName && lstrcmpiA(dllName, lib.file) == 0);
    CHECK_EQ(ed->Base, 1u);
    CHECK_EQ(ed->NumberOfFunctions, (DWORD)kExportCount);
    REQUIRE_EQ(ed->NumberOfNames, (DWORD)kExportCount);

    const DWORD* functions =
        static_cast<const DWORD*>(PeAt(pe, ed->AddressOfFunctions, ed->NumberOfFunctions * sizeof(DWORD)));
    const DWORD* names = static_cast<const DWORD*>(PeAt(pe, ed->AddressOfNames, ed->NumberOfNames * sizeof(DWORD)));
    const WORD* nameOrdinals =
        static_cast<const WORD*>(PeAt(pe, ed->AddressOfNameOrdinals, ed->NumberOfNames * sizeof(WORD)));
    REQUIRE(functions && names && nameOrdinals);

    // Each expected name exactly once, bound to its ordinal.
    for (int k = 0; k < kExportCount; ++k) {
      const ExportRow& row = kExports[k];
      testlib::SetContext("%s: %s @%u", lib.file, row.name, row.ordinal);
      int found = 0;
      for (DWORD i = 0; i < ed->NumberOfNames; ++i) {
        const char* name = PeString(pe, names[i]);
        if (!name || strcmp(name, row.name) != 0) continue;
        ++found;
        CHECK_EQ(ed->Base + nameOrdinals[i], (DWORD)row.ordinal);
      }
      CHECK_EQ(found, 1);
    }
    testlib::SetContext("%s", lib.file);

    // The loader finds names by binary search: the table must be sorted.
    for (DWORD i = 1; i < ed->NumberOfNames; ++i) {
      const char* a = PeString(pe, names[i - 1]);
      const char* b = PeString(pe, names[i]);
      CHECK_MSG(a && b && strcmp(a, b) < 0, "name table not sorted at %lu", i);
    }

    // Every ordinal is code of the library: no forwarder, no empty slot, and no
    // two names for one function.
    for (DWORD i = 0; i < ed->NumberOfFunctions; ++i) {
      testlib::SetContext("%s: ordinal %lu", lib.file, ed->Base + i);
      DWORD rva = functions[i];
      CHECK(rva != 0);
      CHECK(!(rva >= dir->VirtualAddress && rva - dir->VirtualAddress < dir->Size));
      const IMAGE_SECTION_HEADER* s = PeSectionOf(pe, rva);
      CHECK(s && (s->Characteristics & IMAGE_SCN_MEM_EXECUTE));
      for (DWORD j = 0; j < i; ++j) CHECK_MSG(functions[j] != rva, "same code as ordinal %lu", ed->Base + j);
    }
    FreePeFile(&image.file);
  }
}

// The same seven 32-bit words at the same offsets in both libraries (window
// handles are 32-bit values on both sides), each in a block of its own.
TEST_CASE(shared_block_has_a_section_of_its_own_with_the_image_values) {
  for (const Library& lib : kLibraries) {
    testlib::SetContext("%s", lib.file);
    Image image;
    REQUIRE(OpenLibraryFile(&image, lib.file));
    const PeImage* pe = &image.pe;
    REQUIRE_EQ(PeSectionCount(pe, ".shared"), 1);
    const IMAGE_SECTION_HEADER* s = PeSection(pe, ".shared");
    // Initialised data, shared, readable, writable, and nothing else.
    CHECK_EQ(s->Characteristics, 0xD0000040u);
    CHECK(s->Misc.VirtualSize >= 28u && s->Misc.VirtualSize <= lib.sharedSizeMost);
    // Initialised: the values come from the file, not from zero fill.
    CHECK(s->PointerToRawData != 0);
    REQUIRE(s->SizeOfRawData >= lib.sharedSizeMost);
    const DWORD* words = reinterpret_cast<const DWORD*>(PeSectionData(pe, s, lib.sharedSizeMost));
    REQUIRE(words);
    // hookMessage, mainWindow, globalShareState, controlMessage, currentWindow,
    // previousWindow, buttonMargin; then nothing but the linker's padding.
    const DWORD expected[8] = {0, 0, 1, 0, 0, 0, 2, 0};
    for (DWORD i = 0; i < lib.sharedSizeMost / 4; ++i) {
      testlib::SetContext("%s: word %lu", lib.file, i);
      CHECK_EQ(words[i], expected[i]);
    }
    testlib::SetContext("%s", lib.file);
    // Only the block is shared: a shared .data or .bss would hand one process's
    // own state to every other.
    for (int i = 0; i < pe->sectionCount; ++i) {
      if (&pe->sections[i] == s) continue;
      char name[9] = {};
      memcpy(name, pe->sections[i].Name, 8);
      CHECK_MSG(!(pe->sections[i].Characteristics & IMAGE_SCN_MEM_SHARED), "section %s is shared too", name);
    }
    FreePeFile(&image.file);
  }
}

// Also no C run-time in either library.
TEST_CASE(imports_are_only_kernel32_user32_gdi32) {
  for (const Library& lib : kLibraries) {
    testlib::SetContext("%s", lib.file);
    Image image;
    REQUIRE(OpenLibraryFile(&image, lib.file));
    const PeImage* pe = &image.pe;
    const char* names[32];
    int n = PeImportNames(pe, names, 32);
    REQUIRE(n >= 0);
    const char* allowed[] = {"KERNEL32.dll", "USER32.dll", "GDI32.dll"};
    for (const char* want : allowed) {
      int found = 0;
      for (int i = 0; i < n; ++i) found += lstrcmpiA(names[i], want) == 0;
      CHECK_MSG(found == 1, "%s imported %d times", want, found);
    }
    for (int i = 0; i < n; ++i) {
      bool known = false;
      for (const char* want : allowed) known = known || lstrcmpiA(names[i], want) == 0;
      CHECK_MSG(known, "unexpected import %s", names[i]);
    }
    CHECK_EQ(n, 3);
    // imm32 is loaded at run time only: not even a delayed import may name it.
    const IMAGE_DATA_DIRECTORY* delay = PeDirectory(pe, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    CHECK(!delay || delay->VirtualAddress == 0);
    FreePeFile(&image.file);
  }
}

TESTLIB_MAIN
