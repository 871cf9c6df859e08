/*
 * Builds one byte image as the source for both default forms, so the raw bytes and the decoded
 * record agree.
 */
#include "tests/scenario/scenario.h"

#include <algorithm>

namespace scenario {

Bytes DefaultRecordImage() {
    Bytes b(102, 0);
    const std::string name = "TIRVASOL.DAT";
    std::copy(name.begin(), name.end(), b.begin());
    b[82] = 1;     // fReverse
    b[84] = 1;     // fRandom
    // Low byte first: 0x10 then 0x27 is 0x2710.
    b[86] = 0x10;  // ulRefresh 10000
    b[87] = 0x27;
    b[100] = 1;  // fChanged
    return b;
}

COOKIESETTINGS DefaultRecord() { return tv::test::RecordFromBytes(DefaultRecordImage()); }

}  // namespace scenario
