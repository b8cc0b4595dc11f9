// What each fuzz target does with one input, kept apart from libFuzzer's entry point so that the
// regression tests replay saved inputs through exactly the same calls.
//
// Every harness feeds the input to the engine the way a damaged or hostile file would reach it
// and catches zelvo::Error (the engine's clean refusal) around each step, so that one refused
// step does not hide the next. Anything else that escapes is a finding: a foreign exception
// (std::out_of_range, std::bad_alloc, ...) or a HarnessFinding, thrown when the engine accepted
// the input but then broke a promise it makes (an index it just kept current fails its own
// check, a memo it just stored reads back different).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "xbase/field.h"

namespace zelvo::fuzz {

class HarnessFinding : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// A DBF table file: header, field descriptors, every record decoded field by field, the
// table walked, and (when the engine accepts the table for writing) one record edited and one
// appended, then everything read again. Small fixed memo files sit beside it.
void runDbfReader(const std::uint8_t* data, std::size_t size);

// A memo file read as FPT and as DBT: blocks across the file and at its edges, the header
// checked for writing, and (when accepted) one memo appended and read back.
void runFptReader(const std::uint8_t* data, std::size_t size);

// A compound index file opened over the fixed table: every tag listed, walked and keyed, the
// checker run, and (when the file is writable and consistent) records appended and edited
// through the table, after which the checker must still find nothing.
void runCdxReader(const std::uint8_t* data, std::size_t size);

// A key or filter expression parsed against the fixed table's fields and evaluated on its
// records; an index key expression that the engine accepts is also built into a tag, which its
// checker must then find consistent.
void runExpressionParser(const std::uint8_t* data, std::size_t size);

// A configuration file: every lookup, then the loaded settings saved back and loaded again.
void runConfigReader(const std::uint8_t* data, std::size_t size);

// The fixed table the index and expression harnesses use: a Visual FoxPro table with a field
// of every kind keys are made of, and varied records (blanks, NULLs, accents, a deleted one).
const std::vector<xbase::FieldDescriptor>& fixedTableFields();
// The table file's bytes (no memo, no structural index).
const std::vector<std::uint8_t>& fixedTableBytes();

// Index files built over the fixed table by the engine itself, as seeds for the index target:
// name and bytes.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> fixedTableIndexSeeds();

}  // namespace zelvo::fuzz
