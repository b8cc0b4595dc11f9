// Calendar arithmetic on Julian day numbers, the form FoxPro stores and indexes dates in.
#pragma once

#include <cstdint>
#include <string>

namespace zelvo::xbase {

// Julian day number of a proleptic Gregorian date (2000-01-01 is 2451545).
std::int32_t julianDayFromDate(int year, int month, int day);

// The date of a Julian day number.
void dateFromJulianDay(std::int32_t julianDay, int& year, int& month, int& day);

// True for an existing calendar date in years 1 to 9999.
bool validDate(int year, int month, int day);

// "YYYYMMDD" of a Julian day number.
std::string dateDigits(std::int32_t julianDay);

}  // namespace zelvo::xbase
