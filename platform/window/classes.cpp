// Window classes: the program's registered ones by name, the built-in ones
// by number (registered by WinInitialize).
#include "platform/window/state.h"

namespace tv::win {

// Keeps two class tables in the session, one keyed by number for built-in classes and one by name
// for the program's, and turns a class argument into its window procedure. A class argument is
// either a string or a small number packed into a pointer, so it is decoded first and the number
// decides which table is searched. Null means that no such class is registered.
PFNWP ResolveClass(PCSZ cls, USHORT* number) {
    *number = ClassNumberOf(cls);
    Session& s = CurrentSession();
    if (*number != 0) {
        auto it = s.predefined.find(*number);
        return it == s.predefined.end() ? nullptr : it->second;
    }
    if (cls == nullptr) return nullptr;
    auto it = s.classes.find(cls);
    return it == s.classes.end() ? nullptr : it->second.proc;
}

}  // namespace tv::win

namespace tv {
using namespace win;

bool RegisterPredefinedClass(USHORT number, PFNWP proc) {
    if (!SessionOpen() || number == 0 || !proc) return false;
    CurrentSession().predefined[number] = proc;
    return true;
}

PFNWP PredefinedClassProc(USHORT number) {
    if (!SessionOpen()) return nullptr;
    auto it = CurrentSession().predefined.find(number);
    return it == CurrentSession().predefined.end() ? nullptr : it->second;
}

USHORT ClassNumberOf(PCSZ pszClass) {
    auto v = reinterpret_cast<uintptr_t>(pszClass);
    // Bits above the low 16 must equal 0xFFFF0000 exactly: 0xFFFF0003 yields 3, while an ordinary
    // string address, or null, yields 0.
    if ((v & ~uintptr_t(0xFFFF)) == uintptr_t(0xFFFF0000u)) return USHORT(v & 0xFFFF);
    return 0;
}

}  // namespace tv

using namespace tv;
using namespace tv::win;

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, USHORT) {
    // The number test comes before the first character is read, because a packed number is not an
    // address that can be dereferenced.
    if (!SessionOpen() || !pszClassName || !pfnWndProc || ClassNumberOf(pszClassName) != 0 || !*pszClassName)
        return FALSE;
    CurrentSession().classes[pszClassName] = {pfnWndProc, flStyle};
    return TRUE;
}
