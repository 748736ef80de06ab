// The component controls (see component_controls.h).
#include "dialogs/component_controls.h"

namespace kst {

void FillComponentTree(DialogControl&) {}
void FillComponentList(DialogControl&) {}
void ReadComponentList(DialogControl&) {}
void RefreshComponentLabels(TPoolTemplate&) {}
void ComponentTreeMenu(TPoolTemplate&, DialogControl&, bool, const EventDetail&) {}

} // namespace kst
