// The families' handlers and run hooks (see statement_families.h).
#include "run/statement_families.h"

#include "script/statement_table.h"

#include <stdexcept>
#include <string>
#include <unordered_map>

namespace kst {
namespace {

/// Every registered family's handler by statement name, and the families in registration order.
struct Registry {
    // The keys are string_views into the names the families supplied, so those strings must live
    // as long as the registry.
    std::unordered_map<std::string_view, StatementHandler> handlers;
    std::vector<StatementFamily> families;
    // Only one family may set this; RegisterStatementFamily enforces that.
    StatementHandler plugin = nullptr;
};

// A function-local static, created on first use and shared by every registration and lookup.
Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

void RegisterStatementFamily(const StatementFamily& family) {
    Registry& r = registry();
    // Every name is checked before anything is inserted, so a family that throws leaves the
    // registry as it was.
    for (const auto& [name, handler] : family.handlers) {
        if (r.handlers.count(name))
            throw std::logic_error("Two statement families handle \"" + std::string(name) + "\"");
        const StatementInfo* info = FindStatementInfo(name);
        // Control statements (info->control) are rejected because the executor runs them itself.
        if (!info || info->control)
            throw std::logic_error("\"" + std::string(name) +
                                   "\" is no statement of the table that a family runs");
    }
    if (family.plugin && r.plugin)
        throw std::logic_error("Two statement families run the plug-in statements");
    for (const auto& [name, handler] : family.handlers)
        r.handlers.emplace(name, handler);
    if (family.plugin) r.plugin = family.plugin;
    // The family is kept in registration order, which is the order in which the begin, before and
    // end hooks are called.
    r.families.push_back(family);
}

StatementHandler FindStatementHandler(std::string_view name) {
    const auto& handlers = registry().handlers;
    const auto it = handlers.find(name);
    // An unknown name gives null; the caller decides what to do with it.
    return it == handlers.end() ? nullptr : it->second;
}

StatementHandler PluginStatementHandler() {
    return registry().plugin;
}

void BeginStatementRuns() {
    for (const StatementFamily& family : registry().families)
        if (family.beginRun) family.beginRun();
}

void BeforeStatementRuns() {
    for (const StatementFamily& family : registry().families)
        if (family.beforeStatement) family.beforeStatement();
}

void EndStatementRuns() {
    for (const StatementFamily& family : registry().families)
        if (family.endRun) family.endRun();
}

} // namespace kst
