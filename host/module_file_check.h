// A look at a module file before dlopen maps it: the loader trusts the ELF
// headers, so a file cut short (a broken copy, a failed download) makes it
// touch pages past the end of the file and the process dies of SIGBUS with no
// word said. Only what the loader maps is checked: the file header, the
// program headers and the loadable segments' file ranges. Where modules are
// not ELF files (Windows, macOS) nothing is checked here.
#pragma once

#include <string>

#if defined(__ELF__)
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace vhost {

#if defined(__ELF__)

// The ELF machine this process runs as; 0 where it is not known here.
inline unsigned ownElfMachine()
{
#if defined(__x86_64__)
    return EM_X86_64;
#elif defined(__aarch64__)
    return EM_AARCH64;
#elif defined(__i386__)
    return EM_386;
#elif defined(__arm__)
    return EM_ARM;
#else
    return 0;
#endif
}

inline const char* elfMachineName(unsigned m)
{
    switch (m) {
    case EM_X86_64: return "x86-64";
    case EM_AARCH64: return "aarch64";
    case EM_386: return "i386";
    case EM_ARM: return "32-bit ARM";
    default: return "another machine";
    }
}

// Empty when the file at path looks loadable by this process; otherwise why
// not, as "cannot load ..." or "damaged module ..." with the path.
inline std::string checkModuleFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "cannot load the module " + path + ": " + std::strerror(errno);
    struct stat st;
    std::string why;
    ElfW(Ehdr) eh;
    const unsigned char ownClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    const unsigned char ownData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    auto readAt = [&](off_t at, void* to, size_t n) { return pread(fd, to, n, at) == static_cast<ssize_t>(n); };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "cannot load the module " + path + ": it is not a regular file";
    } else if (!readAt(0, &eh, 4) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) {
        why = "cannot load the module " + path + ": it is not an ELF shared object";
    } else if (!readAt(0, &eh, sizeof eh)) {
        why = "damaged module " + path + ": the file ends inside its ELF header (" + std::to_string(st.st_size) + " bytes)";
    } else if (eh.e_ident[EI_CLASS] != ownClass || eh.e_ident[EI_DATA] != ownData ||
               (ownElfMachine() && eh.e_machine != ownElfMachine())) {
        why = "cannot load the module " + path + ": it is built for " +
              (eh.e_ident[EI_CLASS] != ownClass || eh.e_ident[EI_DATA] != ownData ? "another word size or byte order"
                                                                               : elfMachineName(eh.e_machine)) +
              ", not for this " + elfMachineName(ownElfMachine()) + " machine";
    } else if (eh.e_type != ET_DYN) {
        why = "cannot load the module " + path + ": it is an ELF file but not a shared object";
    } else if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 ||
               eh.e_phoff > static_cast<uint64_t>(st.st_size) ||
               uint64_t{eh.e_phnum} * sizeof(ElfW(Phdr)) > static_cast<uint64_t>(st.st_size) - eh.e_phoff) {
        why = "damaged module " + path + ": its program headers lie outside the file (" + std::to_string(st.st_size) +
              " bytes)";
    } else {
        for (unsigned i = 0; i < eh.e_phnum && why.empty(); ++i) {
            ElfW(Phdr) ph;
            if (!readAt(static_cast<off_t>(eh.e_phoff + i * sizeof ph), &ph, sizeof ph)) {
                why = "damaged module " + path + ": its program headers cannot be read";
            } else if ((ph.p_type == PT_LOAD || ph.p_type == PT_DYNAMIC) &&
                       (ph.p_offset > static_cast<uint64_t>(st.st_size) ||
                        ph.p_filesz > static_cast<uint64_t>(st.st_size) - ph.p_offset)) {
                why = "damaged module " + path + ": a loadable segment ends at byte " +
                      std::to_string(uint64_t{ph.p_offset} + ph.p_filesz) + ", past the end of the file (" +
                      std::to_string(st.st_size) + " bytes); copy or install it again";
            }
        }
    }
    close(fd);
    return why;
}

#else

inline std::string checkModuleFile(const std::string&) { return ""; }

#endif

} // namespace vhost
