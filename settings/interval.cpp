/*
 * Turns the dialog's text into milliseconds and back; both directions share UnitFactor, so a whole
 * number of units survives the round trip unless the product wraps.
 */
#include "settings/interval.h"

#include <cstdio>

namespace {

constexpr ULONG kMsPerSecond = 1000;
constexpr ULONG kMsPerMinute = 60000;

ULONG UnitFactor(USHORT fMinutes) { return fMinutes ? kMsPerMinute : kMsPerSecond; }

}  // namespace

LONG IntervalFromText(PCSZ pszText) {
    // Unsigned arithmetic: an overlong number wraps instead of overflowing.
    ULONG v = 0;
    bool fNegative = false;
    const CHAR* p = pszText;
    if (!p) return 0;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '-' || *p == '+') fNegative = *p++ == '-';
    while (*p >= '0' && *p <= '9') v = v * 10u + ULONG(*p++ - '0');
    // Negating in ULONG is defined for every value: 5 becomes 4294967291, which reads as -5 in
    // LONG.
    if (fNegative) v = 0u - v;
    return LONG(v);
}

ULONG RefreshFromInterval(LONG lValue, USHORT fMinutes) { return ULONG(lValue) * UnitFactor(fMinutes); }

ULONG TimerPeriod(ULONG ulRefresh) { return ulRefresh < kMsPerSecond ? kMsPerSecond : ulRefresh; }

void IntervalText(ULONG ulRefresh, USHORT fMinutes, CHAR* pszBuffer, size_t cbBuffer) {
    if (!pszBuffer || cbBuffer == 0) return;
    // The division truncates: 90000 ms shown in minutes gives 1.
    std::snprintf(pszBuffer, cbBuffer, "%lu", static_cast<unsigned long>(ulRefresh / UnitFactor(fMinutes)));
}
