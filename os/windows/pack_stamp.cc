// Local time on Windows: a file's last-write time packed as local time, by the
// zone's rules for its year.
#include <ctime>

#include "windows-api.h"

#include "stamp.h"
#include "system.h"

// Seconds since 1970 of a count of 100 ns ticks since 1601, rounded down.
static std::int64_t unix_time(std::int64_t ticks) {
    const std::int64_t since_1601 = 116444736000000000;
    std::int64_t t = ticks - since_1601;
    return t >= 0 ? t / 10000000 : -((-(t + 1)) / 10000000) - 1;
}

// The local zone's offset from UTC in force at utc, by the zone's rules for
// that year; 0 where the system gives none.
static std::int32_t zone_offset(const FILETIME *utc) {
    SYSTEMTIME u;
    SYSTEMTIME l;
    FILETIME back;
    if (!FileTimeToSystemTime(utc, &u) || !SystemTimeToTzSpecificLocalTime(nullptr, &u, &l) ||
        !SystemTimeToFileTime(&l, &back))
        return 0;
    std::int64_t local = static_cast<std::int64_t>(
        ULARGE_INTEGER{{back.dwLowDateTime, back.dwHighDateTime}}.QuadPart);
    std::int64_t base = static_cast<std::int64_t>(
        ULARGE_INTEGER{{utc->dwLowDateTime, utc->dwHighDateTime}}.QuadPart);
    return static_cast<std::int32_t>((local - base) / 10000000);
}

// Nothing to ready: Windows takes no lock of the process's to turn a time local.
void prepare_stamps() {}

// The last-write time as local time in the packed form. A time that the system
// will not turn to a date (before 1601) is the earliest the form holds; one
// beyond the system's last date, the latest.
void pack_stamp(Entry *e, bool) {
    FILETIME utc;
    FILETIME local;
    SYSTEMTIME st;
    std::tm tm{};

    utc.dwLowDateTime = static_cast<DWORD>(e->stamp);
    utc.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(e->stamp) >> 32);
    if (e->stamp >= 0 && FileTimeToLocalFileTime(&utc, &local) &&
        FileTimeToSystemTime(&local, &st)) {
        tm.tm_year = st.wYear - 1900;
        tm.tm_mon = st.wMonth - 1;
        tm.tm_mday = st.wDay;
        tm.tm_hour = st.wHour;
        tm.tm_min = st.wMinute;
        tm.tm_sec = st.wSecond;
    } else {
        // A time that fails so late fails only for the zone's offset, which pushes
        // it past the system's last date (in the year 30828).
        const std::int64_t last = static_cast<std::int64_t>(1) << 62;
        tm.tm_year = e->stamp >= last ? 9999 - 1900 : 1601 - 1900;
    }
    DosStamp stamp = pack_tm(tm);
    e->rec.fdateLastWrite = stamp.date;
    e->rec.ftimeLastWrite = stamp.time;
    e->when = {unix_time(e->stamp), zone_offset(&utc), true, 0, false};
}
