// Fuzz target: the type library header reader ("Register Library" of a .tlb file). Any bytes may
// read as no type library; nothing else may go wrong.
#include "typelib/type_library.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bvs::typelib::parseTypeLibrary(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
