// One record of a table: its bytes, decoded on demand.
//
// Text forms (what text() returns and setText() accepts), by field type. Text is Windows-1252,
// whatever the table's code page: character fields and text memos of an 850 or 437 table are
// translated both ways, and a character the other side lacks is refused naming the field. The
// values expressions and keys read (value()) keep the table's own bytes.
//   C        the stored bytes without trailing blanks (leading blanks kept). Writing pads with
//            blanks; text longer than the field is refused unless the excess is blanks.
//   N F      the stored number without surrounding blanks ("12.50", "-3"); blank reads "".
//            Writing takes a number with a point ("1234.5", "-0.25", "1e3"), rounds it half
//            away from zero to the field's decimals and refuses one that does not fit the
//            width; "" writes a blank field.
//   D        "dd/MM/yyyy"; blank reads "". Writing also takes "yyyy-MM-dd"; "" writes blank.
//   L        "T" or "F"; an uninitialised value (' ' or '?') reads "". Writing takes T/F,
//            .T./.F., Y/N, S/N, 1/0, true/false; "" writes the uninitialised ' '.
//   M G P W  the memo's bytes; "" when there is none.
//   I        a decimal integer ("-12").
//   B        the shortest decimal that reads back as the same double ("0.1", "2.5").
//   Y        fixed four decimals ("32.3800").
//   T        "dd/MM/yyyy hh:mm:ss"; blank reads "".
//   NULL     (a nullable Visual FoxPro field whose null bit is set) reads "".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/dbf_layout.h"
#include "xbase/field.h"
#include "xbase/field_codec.h"

namespace zelvo::xbase {

class MemoFile;

class Record final : public RecordSource {
  public:
    // `tableName` names the table in messages; `memo` may be null when the table has none.
    Record(const TableLayout* layout, MemoFile* memo, std::string tableName);

    // A new record as FoxPro's APPEND BLANK makes it: blanks, zeros, logicals false.
    static Record blank(const TableLayout* layout, MemoFile* memo, std::string tableName);

    std::vector<std::uint8_t>& bytes() { return bytes_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    void setRecordNumber(std::uint32_t n) { number_ = n; }
    const TableLayout& layout() const { return *layout_; }

    // RecordSource
    int fieldIndex(std::string_view name) const override;
    const FieldDescriptor& field(int index) const override;
    Value value(int index) const override;
    bool deleted() const override { return !bytes_.empty() && bytes_[0] == kDeletedFlag; }
    std::uint32_t recordNumber() const override { return number_; }

    // value() with a text field's or text memo's bytes as Windows-1252, for readers outside the
    // engine (local SQL); throws as text() does on a character Windows-1252 lacks.
    Value windowsValue(int index) const;

    bool isNull(int index) const;
    std::string text(int index) const;
    // The same text, without a copy when the stored bytes are that text (a number, or a
    // character field of a table whose text needs no converting); else it is made in `scratch`. The view lasts while
    // the record and `scratch` stay unchanged.
    std::string_view text(int index, std::string& scratch) const;
    double number(int index) const;
    std::int64_t integer(int index) const;
    std::optional<Date> date(int index) const;

    void setText(int index, std::string_view text);
    void setInteger(int index, std::int64_t value);
    void setDate(int index, std::optional<Date> date);
    void setNull(int index);
    void setDeleted(bool deleted);

    // Fields set since the record was read (or since clearChanges()).
    bool changed(int index) const { return changed_[static_cast<std::size_t>(index)]; }
    bool anyChanged() const;
    void clearChanges();
    // Copies the changed fields (their bytes, null bits and pending memos) onto `target`, a
    // fresh image of the same record, so that fields nobody set keep what is on disk.
    void applyChangesTo(Record& target) const;

    // Memo values set but not yet stored in the memo file, by field index.
    const std::map<int, std::string>& pendingMemos() const { return pendingMemos_; }
    // Points a memo field at the stored memo and forgets its pending value.
    void setMemoBlock(int index, std::uint32_t block);

  private:
    const std::uint8_t* at(const FieldDescriptor& f) const { return bytes_.data() + f.offset; }
    std::uint8_t* at(const FieldDescriptor& f) { return bytes_.data() + f.offset; }
    std::string_view raw(const FieldDescriptor& f) const;
    bool translated(const FieldDescriptor& f) const;
    std::string toWindows(int index, std::string_view stored) const;
    std::string fromWindows(int index, std::string_view text) const;
    std::string memoText(int index) const;
    // setText() for the binary types (I, B, Y, T), from the text already in the table's code
    // page.
    void setBinaryText(int index, std::string_view text);
    bool nullBit(int bit) const;
    void setNullBit(int bit, bool on);
    void markWritten(int index);
    [[noreturn]] void fail(int index, const std::string& what) const;
    const FieldDescriptor& checked(int index) const;

    const TableLayout* layout_;
    MemoFile* memo_;
    std::string tableName_;
    std::vector<std::uint8_t> bytes_;
    std::uint32_t number_ = 0;
    std::vector<bool> changed_;
    std::map<int, std::string> pendingMemos_;
};

}  // namespace zelvo::xbase
