// Inside the installer: a product's registration in the machine's registry, at the places
// installer.h lists, and the queries that read it back.
#pragma once

#include "msi/tracked_changes.h"
#include "registry/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::msi {

/// What the registration of a product holds.
struct ProductInfo {
    std::string productCode, packageCode, productName, version, publisher, language;
    std::string installLocation, installSource, packageName;
    bool perMachine = true;
    bool systemComponent = false, noRemove = false, noModify = false, noRepair = false;
};

/// Where a registered product is.
struct RegisteredProduct {
    bool perMachine = true;
    bool installed = false; ///< installed (state 5) rather than only advertised (state 1)
    std::string packageCode;
};

/// "C:\Windows\Installer\{ProductCode}.msi".
std::string cachedPackagePath(std::string_view productCode);

/// The product's registration, or nullopt when it has none.
std::optional<RegisteredProduct> findProduct(reg::Registry& registry, std::string_view productCode);

/// The product key with its source list (what an advertisement leaves).
void publishProduct(TrackedRegistry& registry, const ProductInfo& product);
/// The install properties and the uninstall key (what an installation adds).
void registerProduct(TrackedRegistry& registry, const ProductInfo& product);
/// Removes the install properties and the uninstall key.
void unregisterProduct(TrackedRegistry& registry, std::string_view productCode, bool perMachine);
/// Removes the product key.
void unpublishProduct(TrackedRegistry& registry, std::string_view productCode, bool perMachine);

/// Registers the product as a client of the component, with the component's key path.
void registerComponent(TrackedRegistry& registry, std::string_view componentId,
                       std::string_view productCode, std::string_view keyPath);
void unregisterComponent(TrackedRegistry& registry, std::string_view componentId,
                         std::string_view productCode);
/// True when another product is a client of the component.
bool componentHeldElsewhere(reg::Registry& registry, std::string_view componentId,
                            std::string_view productCode);

/// "C:\Windows\Installer\{PatchCode}.msp": the copy of an applied patch that later runs of the
/// product's own package merge into it.
std::string cachedPatchPath(std::string_view patchCode);

/// Adds a patch code to the product's list of applied patches (once).
void addPatch(TrackedRegistry& registry, bool perMachine, std::string_view productCode,
              std::string_view patchCode);
/// Empties the product's list of applied patches.
void removePatches(TrackedRegistry& registry, bool perMachine, std::string_view productCode);
/// The codes of the patches applied to the product, in the order they were applied.
std::vector<std::string> productPatches(reg::Registry& registry, const RegisteredProduct& product,
                                        std::string_view productCode);

/// Adds a source folder to the product's source list (once).
void addSource(reg::Registry& registry, const RegisteredProduct& product,
               std::string_view productCode, std::string_view source);

/// A product property as MsiGetProductInfo answers it: nullopt for an unknown property.
std::optional<std::string> productProperty(reg::Registry& registry,
                                           const RegisteredProduct& product,
                                           std::string_view productCode, std::string_view property);

} // namespace bvs::msi
