// Loaded with LD_PRELOAD into a setup run: the process ends at once (exit code 70, no clean-up)
// when it is about to rename a file to a path that ends in $CRASH_ON_RENAME_TO, as a crash
// between writing a new file and putting it in place would end it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
    const char* suffix = std::getenv("CRASH_ON_RENAME_TO");
    if (suffix && *suffix) {
        const size_t n = std::strlen(to), k = std::strlen(suffix);
        if (n >= k && std::strcmp(to + n - k, suffix) == 0) ::_exit(70);
    }
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}
