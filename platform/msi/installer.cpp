// The installer's entry points. See installer.h.
#include "msi/installer.h"

#include "msi/guid.h"
#include "msi/messages.h"
#include "msi/registration.h"
#include "msi/session.h"
#include "registry/registry.h"
#include "text/ascii.h"

namespace bvs::msi {

// Runs with the message targets in effect at the time of the call, so a handler or log set
// afterwards does not apply to this run.
unsigned MsiInstallProduct(std::string_view packagePath, std::string_view commandLine) {
    return runInstall(packagePath, commandLine, currentMessageTargets());
}

// The target package and install type are ignored. runPatch takes the products from the patch
// itself.
unsigned MsiApplyPatch(std::string_view patchPath, std::string_view /*installPackage*/,
                       int /*installType*/, std::string_view commandLine) {
    return runPatch(patchPath, commandLine, currentMessageTargets());
}

unsigned MsiEnumPatches(std::string_view productCode, unsigned index, std::string& patchCode,
                        std::string& transforms) {
    // Both outputs are cleared first, so every error leaves them empty. `transforms` stays empty
    // even on success.
    patchCode.clear();
    transforms.clear();
    if (!isGuid(productCode)) return ERROR_INVALID_PARAMETER;
    reg::Registry registry;
    // isGuid accepts either case, so the code is uppercased before the registry lookup.
    const std::string code = text::upper(productCode);
    const auto product = findProduct(registry, code);
    if (!product) return ERROR_UNKNOWN_PRODUCT;
    const auto patches = productPatches(registry, *product, code);
    // The index is zero-based: with two patches, 0 and 1 return codes and 2 gives
    // ERROR_NO_MORE_ITEMS.
    if (index >= patches.size()) return ERROR_NO_MORE_ITEMS;
    patchCode = patches[index];
    return ERROR_SUCCESS;
}

unsigned recoverInterruptedInstalls(int& rolledBack) {
    return runRecovery(currentMessageTargets(), rolledBack);
}

int MsiQueryProductState(std::string_view productCode) {
    if (!isGuid(productCode)) return INSTALLSTATE_INVALIDARG;
    reg::Registry registry;
    const auto product = findProduct(registry, text::upper(productCode));
    if (!product) return INSTALLSTATE_UNKNOWN;
    // A product that findProduct finds but that is not installed counts as advertised.
    return product->installed ? INSTALLSTATE_DEFAULT : INSTALLSTATE_ADVERTISED;
}

unsigned MsiGetProductInfo(std::string_view productCode, std::string_view property,
                           std::string& value) {
    value.clear();
    // An empty property name is rejected before the registry is opened.
    if (!isGuid(productCode) || property.empty()) return ERROR_INVALID_PARAMETER;
    reg::Registry registry;
    const std::string code = text::upper(productCode);
    const auto product = findProduct(registry, code);
    if (!product) return ERROR_UNKNOWN_PRODUCT;
    const auto answer = productProperty(registry, *product, code, property);
    if (!answer) return ERROR_UNKNOWN_PROPERTY;
    value = *answer;
    return ERROR_SUCCESS;
}

// `userName` and `reserved` are not read.
unsigned MsiSourceListAddSource(std::string_view productCode, std::string_view userName,
                                unsigned reserved, std::string_view source) {
    if (!isGuid(productCode) || source.empty()) return ERROR_INVALID_PARAMETER;
    reg::Registry registry;
    const std::string code = text::upper(productCode);
    const auto product = findProduct(registry, code);
    if (!product) return ERROR_UNKNOWN_PRODUCT;
    addSource(registry, *product, code, source);
    return ERROR_SUCCESS;
}

} // namespace bvs::msi
