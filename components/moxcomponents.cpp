#include "components/moxcomponents.h"

#include "components/advdrawingsurface.h"
#include "components/advimage.h"
#include "components/inifile.h"
#include "components/moxthreads.h"
#include "components/safebutton.h"
#include "components/safelistbox.h"
#include "components/safepicturelistbox.h"
#include "components/translator.h"

namespace moxcomponents {

namespace {

// Function-local, so that they exist before any static initializer registers.
std::vector<TRegisteredPackage>& Packages() {
    static std::vector<TRegisteredPackage> packages;
    return packages;
}
std::vector<TRegisteredUnit>& Units() {
    static std::vector<TRegisteredUnit> units;
    return units;
}
std::vector<TRegisteredComponent>& Components() {
    static std::vector<TRegisteredComponent> components;
    return components;
}

// The view and the engine may not call the component set, so their classes' registration
// lives here. The view's class goes by its name as text: the component set may not call
// into the view, and a name is all a registration records.
void RegisterVisualMoxDb() { RegisterComponents(MoxComponentsPage, {"TVISUALMOXDB"}); }
void RegisterMoxDbEdit() { RegisterComponents(MoxComponentsPage, {"TMOXDBEDIT"}); }

// Runs among the other static initializers at program start.
[[maybe_unused]] const bool PackageRegistered = (RegisterPackage("moxcomponents", &Register), true);

}  // namespace

void RegisterComponents(const std::string& page, const std::vector<std::string>& classNames) {
    for (const auto& className : classNames) Components().push_back({page, className});
}

void RegisterUnit(const std::string& theUnitName, TRegisterProc registerProc) {
    Units().push_back({theUnitName, registerProc});
    if (registerProc) registerProc();
}

void RegisterPackage(const std::string& packageName, TRegisterProc registerProc) {
    Packages().push_back({packageName, registerProc});
}

const std::vector<TRegisteredPackage>& RegisteredPackages() { return Packages(); }
const std::vector<TRegisteredUnit>& RegisteredUnits() { return Units(); }
const std::vector<TRegisteredComponent>& RegisteredComponents() { return Components(); }

void Register() {
    RegisterUnit("safebutton", &safebutton::Register);
    RegisterUnit("safelistbox", &safelistbox::Register);
    RegisterUnit("inifile", &inifile::Register);
    RegisterUnit("visualmoxdb", &RegisterVisualMoxDb);
    RegisterUnit("moxdbedit", &RegisterMoxDbEdit);
    RegisterUnit("translator", &translator::Register);
    RegisterUnit("advimage", &advimage::Register);
    RegisterUnit("ADVDRAWINGSURFACE", &ADVDRAWINGSURFACE::Register);
    RegisterUnit("safepicturelistbox", &safepicturelistbox::Register);
    RegisterUnit("moxthreads", &moxthreads::Register);
}

}  // namespace moxcomponents
