// A host that keeps its Vetter for the life of the process: as a global
// (STATIC_VETTER_GLOBAL) or made on first use inside a function. It checks the
// file given, reads a report and returns 0; the Vetter is destroyed only when
// the process exits, after main has returned.
#include <cstdio>
#include <string>
#include <vector>

#include "zkvcheck/Vetter.h"

namespace {

#ifdef STATIC_VETTER_GLOBAL
Vetter globalVetter;
Vetter& checker() { return globalVetter; }
#else
Vetter& checker() {
    static Vetter v;
    return v;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    const std::string narrowPath = argv[1];
    const std::wstring path(narrowPath.begin(), narrowPath.end());  // ASCII paths only
    Vetter& v = checker();
    if (v.Initialize(path.c_str()) != Vetter::VETTER_OK) return 2;
    if (v.PerformCheck() != Vetter::VETTER_OK) return 2;
    std::vector<char> report(1 << 20);
    if (!v.GetCheckXML(report.data(), static_cast<unsigned>(report.size()), true)) return 2;
    if (Vetter::GetErrors().GetErrors().empty()) return 3;
    std::printf("%s\n", v.PassCheck() ? "passed" : "failed");
    return 0;
}
