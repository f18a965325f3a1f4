// Checks one file through the installed library: prints the information
// report and whether the file passed.
#include <cstdio>
#include <string>
#include <vector>

#include "zkvcheck/Vetter.h"
#include "zkvcheck/ZKVInfoXML.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    std::string narrowPath = argv[1];
    std::wstring path(narrowPath.begin(), narrowPath.end());  // ASCII paths only
    Vetter vetter;
    if (vetter.Initialize(path.c_str()) != Vetter::VETTER_OK) return 2;
    if (vetter.PerformCheck() != Vetter::VETTER_OK) return 2;
    std::vector<char> buffer(1 << 20);
    if (!vetter.GetZKVInfoAsXML(buffer.data(), static_cast<unsigned>(buffer.size()))) return 2;
    std::printf("%s\n%s %s\n", buffer.data(), ZKVInfoXML::ZKVFILE, vetter.PassCheck() ? "passed" : "failed");
    return 0;
}
