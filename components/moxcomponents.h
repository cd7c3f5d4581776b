#pragma once
// The component set and its registry. There is no design environment here, so the registry
// stands in for one: it records, in the order of the calls, the package, the units handed on
// and the classes each unit puts on its page. The running program creates its components in
// code and reads nothing of this.
//
// Registration happens at start-up and from a host that installs the set; one thread at a time.
#include <string>
#include <vector>

namespace moxcomponents {

// A unit's registration procedure.
using TRegisterProc = void (*)();

// The one page every class of the set lands on.
inline constexpr const char* MoxComponentsPage = "MOX COMPONENTS";

struct TRegisteredPackage {
    std::string PackageName;
    TRegisterProc RegisterProc = nullptr;
};

struct TRegisteredUnit {
    std::string TheUnitName;
    TRegisterProc RegisterProc = nullptr;
};

struct TRegisteredComponent {
    std::string Page;
    std::string ClassName;
};

// Records each class on the page.
void RegisterComponents(const std::string& page, const std::vector<std::string>& classNames);
// Records the unit, then runs its procedure, as a host installing the unit would.
void RegisterUnit(const std::string& theUnitName, TRegisterProc registerProc);
// Only records the pair; done once, at program start, for this set.
void RegisterPackage(const std::string& packageName, TRegisterProc registerProc);

const std::vector<TRegisteredPackage>& RegisteredPackages();
const std::vector<TRegisteredUnit>& RegisteredUnits();
const std::vector<TRegisteredComponent>& RegisteredComponents();

// Hands the set's ten units on, in their fixed order.
void Register();

}  // namespace moxcomponents
