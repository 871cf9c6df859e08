// Conversions of the refresh interval between the settings record
// (milliseconds) and the settings dialog's text (seconds or minutes).
#pragma once

#include <cstddef>

#include "platform/api.h"

// The interval text as a signed 32-bit number: leading spaces and tabs, one
// optional sign, decimal digits up to the first other character; 0 without
// digits. Overlong numbers wrap in 32 bits.
LONG IntervalFromText(PCSZ pszText);
// Milliseconds for a number of seconds (fMinutes 0) or minutes, in 32-bit
// unsigned arithmetic (a negative number wraps).
ULONG RefreshFromInterval(LONG lValue, USHORT fMinutes);
// The period the refresh timer runs with: the stored interval, but one second
// at least, so that a saying can be read before the next one (an interval of
// 0 from an empty or non-numeric text stays 0 in the record). Longer
// intervals, however long, are used as they are.
ULONG TimerPeriod(ULONG ulRefresh);
// The interval shown for a refresh period: whole seconds or minutes, in
// decimal, into a buffer of at least 11 bytes.
void IntervalText(ULONG ulRefresh, USHORT fMinutes, CHAR* pszBuffer, size_t cbBuffer);
