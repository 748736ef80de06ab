// bvsreg: reads and writes the machine's registry from a terminal or a test.
//
//   bvsreg get KEY NAME            prints the value's data on one line (DWORD in decimal)
//   bvsreg set KEY NAME DATA [--type TYPE]
//                                  TYPE: REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,
//                                  REG_QWORD or REG_BINARY
//   bvsreg delete KEY [NAME]       deletes a value, or the key with everything below it
//   bvsreg list KEY                subkeys (ending in '\') and values (name, type, data)
//   bvsreg export KEY [FILE]       .reg text to FILE or standard output
//   bvsreg import FILE             applies .reg text
//
// NAME "@" or "" is the default value. A FILE to import that is no regular file (a FIFO, a
// device, a folder, nothing), unless it is a pipe handed over as /dev/stdin or /dev/fd/N, and a
// FIFO, a device or a folder where an export would write are refused before anything is opened.
// Exit 0 on success, 1 when a key or value is missing, a file is refused or an operation fails, 2
// on bad arguments.
#include "machine/profile.h"
#include "machine/regular_file.h"
#include "registry/registry.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace bvs::reg;

namespace {

constexpr const char* kUsage =
    "usage: bvsreg get KEY NAME | set KEY NAME DATA [--type TYPE] | delete KEY [NAME] | "
    "list KEY | export KEY [FILE] | import FILE";

int usage() {
    std::cerr << kUsage << "\n";
    return 2;
}

const char* typeName(Type t) {
    switch (t) {
    case Type::Sz:
        return "REG_SZ";
    case Type::ExpandSz:
        return "REG_EXPAND_SZ";
    case Type::MultiSz:
        return "REG_MULTI_SZ";
    case Type::Dword:
        return "REG_DWORD";
    case Type::Qword:
        return "REG_QWORD";
    case Type::Binary:
        return "REG_BINARY";
    case Type::None:
        return "REG_NONE";
    }
    return "REG_NONE";
}

std::string valueName(const std::string& arg) {
    return arg == "@" ? std::string() : arg;
}

bool parseNumber(const std::string& s, uint64_t max, uint64_t& out) {
    try {
        size_t used = 0;
        int base = (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) ? 16 : 10;
        out = std::stoull(s, &used, base);
        return used == s.size() && out <= max && !s.empty() && s[0] != '-';
    } catch (...) {
        return false;
    }
}

std::optional<Value> makeValue(const std::string& data, const std::string& type) {
    if (type == "REG_SZ") return Value::sz(data);
    if (type == "REG_EXPAND_SZ") return Value::sz(data, Type::ExpandSz);
    if (type == "REG_MULTI_SZ") {
        // Items are separated by "\0" as reg.exe takes them, or by line breaks.
        std::vector<std::string> items;
        std::string cur;
        for (size_t i = 0; i < data.size(); ++i) {
            if (data[i] == '\n' || data.compare(i, 2, "\\0") == 0) {
                items.push_back(cur);
                cur.clear();
                if (data[i] != '\n') ++i;
            } else {
                cur += data[i];
            }
        }
        if (!cur.empty()) items.push_back(cur);
        return Value::multi(items);
    }
    uint64_t n = 0;
    if (type == "REG_DWORD") {
        if (!parseNumber(data, 0xFFFFFFFFull, n)) return std::nullopt;
        return Value::dword(static_cast<uint32_t>(n));
    }
    if (type == "REG_QWORD") {
        if (!parseNumber(data, ~0ull, n)) return std::nullopt;
        return Value::qword(n);
    }
    if (type == "REG_BINARY") {
        if (data.size() % 2) return std::nullopt;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < data.size(); i += 2) {
            if (!std::isxdigit(static_cast<unsigned char>(data[i])) ||
                !std::isxdigit(static_cast<unsigned char>(data[i + 1])))
                return std::nullopt;
            bytes.push_back(static_cast<uint8_t>(std::stoul(data.substr(i, 2), nullptr, 16)));
        }
        return Value::binary(bytes);
    }
    return std::nullopt;
}

int run(const std::vector<std::string>& a) {
    if (a.empty()) return usage();
    const std::string& cmd = a[0];
    auto key = [&](const std::string& s) { return parseKey(s); };

    if (cmd == "get") {
        if (a.size() != 3) return usage();
        auto k = key(a[1]);
        if (!k) return usage();
        Registry reg;
        Value v;
        if (reg.queryValue(k->root, k->path, valueName(a[2]), v) != ERROR_SUCCESS) {
            std::cerr << "bvsreg: no value '" << a[2] << "' under " << a[1] << "\n";
            return 1;
        }
        std::cout << (v.type == Type::MultiSz ? [&] {
            std::string s;
            for (size_t i = 0; i < v.strings.size(); ++i) s += (i ? "\\0" : "") + v.strings[i];
            return s;
        }() : v.asText()) << "\n";
        return 0;
    }
    if (cmd == "set") {
        std::string type = "REG_SZ";
        std::vector<std::string> pos;
        for (size_t i = 1; i < a.size(); ++i) {
            if (a[i] == "--type") {
                if (i + 1 >= a.size()) return usage();
                type = a[++i];
            } else {
                pos.push_back(a[i]);
            }
        }
        if (pos.size() != 3) return usage();
        auto k = key(pos[0]);
        if (!k) return usage();
        auto v = makeValue(pos[2], type);
        if (!v) {
            std::cerr << "bvsreg: '" << pos[2] << "' is not valid data for " << type << "\n";
            return 2;
        }
        Registry reg;
        long rc = reg.setValue(k->root, k->path, valueName(pos[1]), *v);
        if (rc != ERROR_SUCCESS) {
            std::cerr << "bvsreg: cannot write " << pos[0] << " (error " << rc << ")\n";
            return 1;
        }
        return 0;
    }
    if (cmd == "delete") {
        if (a.size() != 2 && a.size() != 3) return usage();
        auto k = key(a[1]);
        if (!k) return usage();
        Registry reg;
        long rc = a.size() == 3 ? reg.deleteValue(k->root, k->path, valueName(a[2]))
                                : reg.deleteTree(k->root, k->path);
        if (rc == ERROR_FILE_NOT_FOUND) {
            std::cerr << "bvsreg: "
                      << (a.size() == 3 ? "no value '" + a[2] + "' under " : "no key ") << a[1]
                      << "\n";
            return 1;
        }
        if (rc != ERROR_SUCCESS) {
            std::cerr << "bvsreg: cannot delete (error " << rc << ")\n";
            return 1;
        }
        return 0;
    }
    if (cmd == "list") {
        if (a.size() != 2) return usage();
        auto k = key(a[1]);
        if (!k) return usage();
        Registry reg;
        std::vector<std::string> keys;
        if (reg.enumKeys(k->root, k->path, keys) != ERROR_SUCCESS) {
            std::cerr << "bvsreg: no key " << a[1] << "\n";
            return 1;
        }
        for (const auto& s : keys)
            std::cout << s << "\\\n";
        std::vector<Value> values;
        reg.enumValues(k->root, k->path, values);
        for (const auto& v : values)
            std::cout << (v.name.empty() ? "@" : v.name) << "\t" << typeName(v.type) << "\t"
                      << v.asText() << "\n";
        return 0;
    }
    if (cmd == "export") {
        if (a.size() != 2 && a.size() != 3) return usage();
        auto k = key(a[1]);
        if (!k) return usage();
        Registry reg;
        if (!reg.keyExists(k->root, k->path)) {
            std::cerr << "bvsreg: no key " << a[1] << "\n";
            return 1;
        }
        std::string text = exportReg(reg, k->root, k->path);
        if (a.size() == 3) {
            bvs::machine::refuseFileArguments({}, {a[2]});
            std::ofstream out(a[2], std::ios::binary);
            out << text;
            if (!out) {
                std::cerr << "bvsreg: cannot write " << a[2] << "\n";
                return 1;
            }
        } else {
            std::cout << text;
        }
        return 0;
    }
    if (cmd == "import") {
        if (a.size() != 2) return usage();
        const std::string text = bvs::machine::readTextArgument(a[1]);
        Registry reg;
        try {
            importReg(reg, text);
        } catch (const std::exception& e) {
            std::cerr << "bvsreg: " << a[1] << ": " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    return usage();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // A fresh machine's profile values (its Windows and browser versions, ...) are there
        // from bvsreg's first look on; its system files wait for the machine's first setup.
        bvs::machine::seedProfileValues();
        return run(args);
    } catch (const std::exception& e) {
        std::cerr << "bvsreg: " << e.what() << "\n";
        return 1;
    }
}
