// The ELF image end, the extraction of what lies behind it, and the loading of a library after
// its check (see image_size.h).
#include "system/image_size.h"

#include "machine/regular_file.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <limits>
#include <link.h>
#include <vector>

// The running program's own ELF header, which the linker places at the start of its image: the
// class, byte order and machine a library must share with it.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace kst {

namespace {

template <class Ehdr, class Shdr, class Phdr> std::uint64_t elfImageEnd(const std::string& data) {
    if (data.size() < sizeof(Ehdr)) return 0;
    Ehdr eh;
    std::memcpy(&eh, data.data(), sizeof eh);
    std::uint64_t end = eh.e_ehsize;
    auto within = [&](std::uint64_t off, std::uint64_t len) {
        return off <= data.size() && len <= data.size() - off;
    };
    // Section headers: the table itself, then every section that occupies the file.
    std::uint64_t shnum = eh.e_shnum;
    if (eh.e_shoff != 0 && eh.e_shentsize >= sizeof(Shdr)) {
        if (shnum == 0 && within(eh.e_shoff, sizeof(Shdr))) {
            Shdr first;
            std::memcpy(&first, data.data() + eh.e_shoff, sizeof first);
            shnum = first.sh_size; // extended numbering keeps the count in section 0
        }
        end = std::max<std::uint64_t>(end, eh.e_shoff + shnum * eh.e_shentsize);
        for (std::uint64_t i = 0; i < shnum; ++i) {
            std::uint64_t off = eh.e_shoff + i * eh.e_shentsize;
            if (!within(off, sizeof(Shdr))) break;
            Shdr sh;
            std::memcpy(&sh, data.data() + off, sizeof sh);
            if (sh.sh_type != SHT_NOBITS)
                end = std::max<std::uint64_t>(end, std::uint64_t(sh.sh_offset) + sh.sh_size);
        }
    }
    if (eh.e_phoff != 0 && eh.e_phentsize >= sizeof(Phdr)) {
        end = std::max<std::uint64_t>(end, eh.e_phoff + std::uint64_t(eh.e_phnum) * eh.e_phentsize);
        for (std::uint64_t i = 0; i < eh.e_phnum; ++i) {
            std::uint64_t off = eh.e_phoff + i * eh.e_phentsize;
            if (!within(off, sizeof(Phdr))) break;
            Phdr ph;
            std::memcpy(&ph, data.data() + off, sizeof ph);
            end = std::max<std::uint64_t>(end, std::uint64_t(ph.p_offset) + ph.p_filesz);
        }
    }
    return end;
}

// `start` + `length`, held at the largest value where a damaged header makes it overflow.
std::uint64_t endOf(std::uint64_t start, std::uint64_t length) {
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return length > most - start ? most : start + length;
}

std::string cutShort(const char* what, std::uint64_t end, std::uint64_t size) {
    return std::string("it is cut short: ") + what + " at byte " + std::to_string(end) +
           ", past the end of the file (" + std::to_string(size) + " bytes)";
}

// A file that cannot be what it claims: cut short, no ELF file, headers that cannot be right.
LibraryFault damage(std::string why) {
    return {std::move(why), true};
}

// The checks of LoadCheckedLibrary on an open regular file.
LibraryFault elfLibraryFault(const bvs::machine::RegularFile& file) {
    const std::uint64_t size = file.size();
    using Ehdr = ElfW(Ehdr);
    using Phdr = ElfW(Phdr);
    using Shdr = ElfW(Shdr);
    const Ehdr& own = __ehdr_start;
    Ehdr eh{};
    if (!file.readAt(eh.e_ident, EI_NIDENT, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return damage("it is not an ELF file");
    if (eh.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] ||
        eh.e_ident[EI_DATA] != own.e_ident[EI_DATA])
        return {"it is made for another kind of machine"};
    if (!file.readAt(&eh, sizeof eh, 0))
        return damage(cutShort("its ELF header ends", sizeof eh, size));
    if (eh.e_machine != own.e_machine) return {"it is made for another kind of machine"};
    if (eh.e_type != ET_DYN) return {"it is not a shared library"};

    if (eh.e_phentsize != sizeof(Phdr) || eh.e_phnum == 0 || eh.e_phnum == PN_XNUM)
        return damage("its program headers are damaged");
    const std::uint64_t headersEnd = endOf(eh.e_phoff, std::uint64_t(eh.e_phnum) * sizeof(Phdr));
    std::vector<Phdr> segments(eh.e_phnum);
    if (headersEnd > size ||
        !file.readAt(segments.data(), segments.size() * sizeof(Phdr), eh.e_phoff))
        return damage(cutShort("its program headers end", headersEnd, size));
    for (const Phdr& ph : segments) {
        const std::uint64_t end = endOf(ph.p_offset, ph.p_filesz);
        if (ph.p_type == PT_LOAD && end > size)
            return damage(cutShort("a loadable segment ends", end, size));
    }

    if (eh.e_shoff == 0) return {}; // no section headers: nothing of them to lie outside
    if (eh.e_shentsize != sizeof(Shdr)) return damage("its section headers are damaged");
    std::uint64_t sections = eh.e_shnum;
    if (sections == 0) {
        // Extended numbering keeps the count in section 0.
        Shdr first{};
        if (endOf(eh.e_shoff, sizeof first) > size ||
            !file.readAt(&first, sizeof first, eh.e_shoff))
            return damage(
                cutShort("its section headers end", endOf(eh.e_shoff, sizeof first), size));
        sections = first.sh_size;
    }
    const std::uint64_t sectionsEnd = sections > size / sizeof(Shdr)
                                          ? std::numeric_limits<std::uint64_t>::max()
                                          : endOf(eh.e_shoff, sections * sizeof(Shdr));
    if (sectionsEnd > size) return damage(cutShort("its section headers end", sectionsEnd, size));
    return {};
}

} // namespace

std::uint64_t ModuleImageSize(const std::string& hostPath) {
    // The headers lie in the first part of the file; the tables they point to may lie anywhere,
    // so read the whole file (an engine is a few megabytes).
    const bvs::machine::RegularFile file(hostPath);
    std::string data(static_cast<size_t>(file.size()), '\0');
    if (!file.ok() || !file.readAt(data.data(), data.size(), 0)) return 0;
    if (data.size() < EI_NIDENT || std::memcmp(data.data(), ELFMAG, SELFMAG) != 0) return 0;
    if (data[EI_CLASS] == ELFCLASS64) return elfImageEnd<Elf64_Ehdr, Elf64_Shdr, Elf64_Phdr>(data);
    if (data[EI_CLASS] == ELFCLASS32) return elfImageEnd<Elf32_Ehdr, Elf32_Shdr, Elf32_Phdr>(data);
    return 0;
}

bool ExtractModuleOverlay(const std::string& moduleHostPath, std::uint64_t imageSize,
                          const std::string& targetHostPath) {
    const bvs::machine::RegularFile module(moduleHostPath);
    if (!module.ok() || imageSize == 0 || module.size() <= imageSize) return false;
    // Exclusive create without following a link: a file or link that someone else planted
    // under the fixed name is never written through.
    return module.copyTo(targetHostPath, imageSize, 0600);
}

void* LoadCheckedLibrary(const std::string& hostPath, int flags, LibraryFault& fault) {
    {
        const bvs::machine::RegularFile file(hostPath);
        fault = file.ok() ? elfLibraryFault(file) : LibraryFault{file.why()};
    }
    if (!fault.why.empty()) return nullptr;
    // The loader opens the file again by its name: it takes no descriptor, and a library keeps
    // its own path (for $ORIGIN and dladdr), so it is not loaded through /proc/self/fd.
    void* library = ::dlopen(hostPath.c_str(), flags);
    if (!library) {
        const char* error = ::dlerror();
        fault.why = error ? error : "the loader refused it";
    }
    return library;
}

} // namespace kst
