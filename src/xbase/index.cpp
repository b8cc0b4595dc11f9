#include "xbase/index.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "common/dates.h"
#include "common/translation.h"
#include "xbase/cdx_format.h"
#include "xbase/cdx_tree.h"
#include "xbase/expression.h"
#include "xbase/index_impl.h"
#include "xbase/key.h"
#include "xbase/memory_file.h"
#include "xbase/record.h"

namespace zelvo::xbase {

using namespace index_detail;


namespace index_detail {

std::string hex(std::uint64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
    return buffer;
}

std::string trimName(const std::string& key) {
    std::string name = key;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool isTagName(const std::string& key) {
    std::string name = trimName(key);
    if (name.empty() || name.size() != key.find_last_not_of(' ') + 1) return false;
    if (!(std::isupper(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (!(std::isupper(u) || std::isdigit(u) || c == '_')) return false;
    }
    return true;
}


}  // namespace index_detail

namespace {

// Refuses rebuilding inside an open update (the file is read afresh after it).
constexpr const char* kRebuildDuringUpdate = ZELVO_TRANSLATE_NOOP(
    "xbase", "Index file %1 cannot be rebuilt while an update of it is open; commit the "
             "update first.");

}  // namespace

// ---- IndexFile::Impl ---------------------------------------------------------------------

bool IndexFile::Impl::acquire(bool exclusive) {
    auto deadline = std::chrono::steady_clock::now() + lockWait;
    auto pause = std::chrono::milliseconds(2);
    while (true) {
        if (file->tryLock(cdx::kLockOffset, 1, exclusive)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

void IndexFile::Impl::lockOrThrow(bool exclusive) {
    if (!acquire(exclusive)) {
        throw IndexLockError(fill(translate("xbase", "Index file %1 is being updated by another "
                                                     "program (its index lock is held). Try "
                                                     "again when that program has finished."),
                                  {name}));
    }
}

void IndexFile::Impl::refresh() {
    std::array<std::uint8_t, 12> now{};
    std::size_t got = file->readAt(0, now.data(), now.size());
    std::uint64_t size = file->size();
    if (loaded && got == now.size() && now == stamp && size == stampSize) return;
    load();
}

void IndexFile::Impl::load() {
    changedTrees();
    loaded = false;
    tags.clear();
    fileProblem.clear();
    std::uint64_t size = file->size();
    pager.reset(size);
    if (size < kHeaderSize + kPageSize) {
        throw Error(fill(translate("xbase", "Index file %1 is too short (%2 bytes) to be a "
                                            "compound index file."),
                         {name, std::to_string(size)}));
    }
    if (file->readAt(0, fileHeader.raw.data(), kHeaderSize) != kHeaderSize) {
        throw Error(fill(translate("xbase", "Index file %1: its header could not be read."),
                         {name}));
    }
    std::memcpy(stamp.data(), fileHeader.raw.data(), stamp.size());
    stampSize = size;
    std::uint8_t options = fileHeader.options();
    if ((options & 0xE0) != 0xE0 || fileHeader.keyLength() != 10) {
        throw Error(fill(translate("xbase", "Index file %1 is not a compound index file (.cdx) "
                                            "of the kind FoxPro writes (header options %2, "
                                            "key length %3)."),
                         {name, hex(options), std::to_string(fileHeader.keyLength())}));
    }
    // Clipper-family programs mark every file they write with "RCHB" at bytes 20-23 and
    // their page and header sizes at 16-19; with 512-byte pages (signature 1) the file is
    // the one FoxPro reads. Their large-page form (signature 0x21) is not.
    const bool clipper = std::memcmp(fileHeader.raw.data() + 20, "RCHB", 4) == 0;
    const unsigned clipperPage = cdx::le16(fileHeader.raw.data() + 18);
    if (fileHeader.signature() > 1 ||
        (clipper && clipperPage != kPageSize && clipperPage != 0)) {
        throw Error(
            clipper ? fill(translate("xbase", "Index file %1 was written by another xBase "
                                              "program in a form FoxPro does not read "
                                              "(signature %2, pages of %3 bytes). Rebuild it "
                                              "in the accounting program (REINDEX)."),
                           {name, hex(fileHeader.signature()), std::to_string(clipperPage)})
                    : fill(translate("xbase", "Index file %1 was written by another xBase "
                                              "program in a form FoxPro does not read "
                                              "(signature %2). Rebuild it in the accounting "
                                              "program (REINDEX)."),
                           {name, hex(fileHeader.signature())}));
    }
    if (size % kPageSize != 0) {
        fileProblem = fill(translate("xbase", "its length (%1 bytes) is not a whole number of "
                                              "pages; a write was cut short"),
                           {std::to_string(size)});
    }
    // The tag directory, then every tag's header and tree, all sharing one page set so
    // that a page claimed twice is caught.
    std::set<std::uint32_t> pages{0, kPageSize};
    std::vector<std::pair<std::string, std::uint32_t>> directory;
    {
        Tree tree(pager, fileHeader.root(), kDirectoryShape, directoryWhere,
                  cdx::kStageDirectory);
        cdx::TreeReport report = tree.verify(pages, true);
        if (!report.complete) {
            if (report.faults.empty())
                throw Error(fill(translate("xbase", "Index file %1: its tag directory is damaged."),
                                 {name}));
            const std::string& fault = report.faults.front();
            throw Error(fault + " " +
                        (fault.find("REINDEX") != std::string::npos
                             ? translate("xbase", "The tag directory cannot be read.")
                             : translate("xbase", "The tag directory cannot be read; rebuild "
                                                  "the index in the accounting program "
                                                  "(REINDEX).")));
        }
        for (const Entry& e : report.entries) {
            directory.emplace_back(trimName(e.key), e.record);
            if (!isTagName(e.key) && fileProblem.empty()) {
                fileProblem = fill(translate("xbase", "its tag directory holds %1, which is not "
                                                      "a tag name"),
                                   {describeKey(e.key)});
            }
        }
    }
    std::sort(directory.begin(), directory.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [tagName, offset] : directory) {
        tags.push_back(loadTag(tagName, offset, size));
        Tag& tag = tags.back();
        if (!tag.headerUsable) continue;
        if (!pages.insert(offset).second || !pages.insert(offset + kPageSize).second) {
            tag.structureProblem = fill(
                translate("xbase", "its header at %1 overlaps another page in use"), {hex(offset)});
            tag.headerUsable = false;
        }
    }
    for (Tag& tag : tags) {
        if (!tag.headerUsable) continue;
        Tree tree = treeOf(tag);
        cdx::TreeReport report = tree.verify(pages, tag.info.unique || tag.info.candidate);
        if (!report.faults.empty() && tag.structureProblem.empty()) {
            tag.structureProblem = report.faults.front();
        }
        for (const Entry& e : report.entries) tag.maxRecord = std::max(tag.maxRecord, e.record);
        tag.entryCount = report.entries.size();
    }
    for (Tag& tag : tags) finishInfo(tag);
    loaded = true;
}

Tag IndexFile::Impl::loadTag(const std::string& tagName, std::uint32_t offset, std::uint64_t size) {
    Tag tag;
    tag.info.name = tagName;
    tag.where = tagWhere(tagName);
    tag.info.headerOffset = offset;
    tag.info.collation = "MACHINE";
    if (offset % kPageSize != 0 || offset < kHeaderSize ||
        offset + std::uint64_t{kHeaderSize} > size) {
        tag.structureProblem = fill(translate("xbase", "the directory points to %1, which is "
                                                       "not a tag header in the file"),
                                    {hex(offset)});
        return tag;
    }
    if (file->readAt(offset, tag.header.raw.data(), kHeaderSize) != kHeaderSize) {
        tag.structureProblem = translate("xbase", "its header could not be read");
        return tag;
    }
    const Header& h = tag.header;
    std::uint8_t options = h.options();
    tag.info.keyExpression = h.keyExpression();
    tag.info.forExpression = h.forExpression();
    tag.info.unique = (options & cdx::kOptionUnique) != 0;
    tag.info.candidate = (options & cdx::kOptionCandidate) != 0;
    tag.info.nullableKeys = (options & cdx::kOptionNullable) != 0;
    tag.info.descending = h.descending();
    tag.info.keyLength = h.keyLength();
    std::string collation = h.collation();
    if (!collation.empty()) tag.info.collation = collation;
    int k = h.keyLength();
    tag.shape.keyLength = k;
    if (k < 1 || k > cdx::kMaxKeyLength) {
        tag.structureProblem =
            fill(translate("xbase", "its key length %1 is impossible"), {std::to_string(k)});
        return tag;
    }
    std::uint32_t root = h.root();
    if (root % kPageSize != 0 || root < kHeaderSize || root + std::uint64_t{kPageSize} > size) {
        tag.structureProblem =
            fill(translate("xbase", "its root pointer %1 is not a page of the file"), {hex(root)});
        return tag;
    }
    if ((options & cdx::kOptionDirectory) != 0 || (options & cdx::kOptionCompound) == 0 ||
        (options & cdx::kOptionCompact) == 0) {
        tag.structureProblem = fill(
            translate("xbase", "its header options %1 are not those of a tag"), {hex(options)});
        return tag;
    }
    tag.headerUsable = true;
    if (h.signature() > 1) {
        tag.evaluationProblem = fill(translate("xbase", "its header signature %1 is unknown"),
                                     {hex(h.signature())});
    }
    if ((options & ~cdx::kKnownTagOptions) != 0) {
        tag.evaluationProblem = fill(translate("xbase", "its header options %1 include a kind of "
                                                        "index this program does not know"),
                                     {hex(options)});
    }
    if (!collation.empty()) {
        tag.evaluationProblem = fill(translate("xbase", "it uses the collation '%1'; only "
                                                        "MACHINE keys can be kept current"),
                                     {collation});
    }
    if (tag.info.unique && tag.info.candidate) {
        tag.evaluationProblem = translate("xbase", "it is marked both UNIQUE and CANDIDATE");
    }
    bool hasFor = (options & cdx::kOptionHasFor) != 0;
    if (hasFor != !tag.info.forExpression.empty()) {
        tag.evaluationProblem = hasFor
            ? translate("xbase", "it is marked as filtered but has no FOR expression")
            : translate("xbase", "it has a FOR expression but is not marked as filtered");
    }
    if (!tag.evaluationProblem.empty()) return tag;
    try {
        tag.key.emplace(tag.info.keyExpression, fields, Expression::Use::Index, *page);
        if (!tag.info.forExpression.empty()) {
            tag.condition.emplace(tag.info.forExpression, fields, Expression::Use::Index, *page);
            tag.condition->requireLogical();
        }
    } catch (const Error& e) {
        tag.evaluationProblem = e.what();
        return tag;
    }
    ExpressionType type = tag.key->type();
    tag.format.kind = keyKindOf(type);
    tag.format.nullable = tag.info.nullableKeys;
    tag.format.length = k;
    tag.shape.pad = tag.format.pad();
    int width = tag.key->width();
    if (tag.format.kind == KeyKind::Character && width < 0) {
        tag.evaluationProblem =
            translate("xbase", "the width of its key expression cannot be known");
        return tag;
    }
    int natural = naturalKeyLength(tag.format.kind, width) + (tag.format.nullable ? 1 : 0);
    if (natural != k) {
        tag.evaluationProblem = fill(translate("xbase", "its header gives keys of %1 bytes, but "
                                                        "its expression makes keys of %2 bytes"),
                                     {std::to_string(k), std::to_string(natural)});
        return tag;
    }
    if (tag.shape.interiorCapacity() < 2) {
        tag.structureProblem = translate("xbase", "its keys are too long for the tree");
    }
    findKeyParts(tag);
    return tag;
}

void IndexFile::Impl::findKeyParts(Tag& tag) const {
    tag.keyParts.clear();
    if (!tag.key || tag.format.kind != KeyKind::Character || tag.format.nullable) return;
    std::vector<Tag::KeyPart> parts;
    std::size_t total = 0;
    for (const Expression::JoinedPart& part : tag.key->joinedParts()) {
        if (part.field < 0 || static_cast<std::size_t>(part.field) >= fields.size()) return;
        const FieldDescriptor& field = fields[static_cast<std::size_t>(part.field)];
        if (field.nullBit >= 0 || field.varLengthBit >= 0) return;
        if (part.dtos ? (field.type != 'D' || field.length != 8) : field.type != 'C') return;
        parts.push_back({field.offset, field.length, part.dtos});
        total += field.length;
    }
    if (!parts.empty() && total == static_cast<std::size_t>(tag.format.length))
        tag.keyParts = std::move(parts);
}

void IndexFile::Impl::finishInfo(Tag& tag) {
    std::string reason;
    if (!tag.structureProblem.empty()) {
        reason = tag.structureProblem;
    } else if (!tag.evaluationProblem.empty()) {
        reason = tag.evaluationProblem;
    } else if (tag.format.kind == KeyKind::DateTime) {
        reason = translate("xbase", "its keys are datetimes, whose rounding is not certain to "
                                    "match the accounting program's");
    }
    tag.info.maintainable = reason.empty();
    tag.info.reason = reason;
}

Tag& IndexFile::Impl::findTag(std::string_view tagName) {
    std::string wanted = upper(std::string(tagName));
    for (Tag& tag : tags) {
        if (tag.info.name == wanted) return tag;
    }
    throw Error(fill(translate("xbase", "Index file %1 has no tag named %2."), {name, wanted}));
}

std::optional<std::string> IndexFile::Impl::computeEntry(const Tag& tag, const RecordSource& record) const {
    std::optional<std::string> key;
    computeEntry(tag, record, key);
    return key;
}

void IndexFile::Impl::computeEntry(const Tag& tag, const RecordSource& record, std::optional<std::string>& key,
                  const Record* image) const {
    if (!tag.evaluationProblem.empty() || !tag.key) {
        throw Error(fill(
            translate("xbase", "Index %1: keys cannot be computed: %2."),
            {tagWhere(tag.info.name),
             tag.evaluationProblem.empty() ? tag.structureProblem : tag.evaluationProblem}));
    }
    try {
        if (tag.condition && !tag.condition->test(record)) {
            key.reset();
            return;
        }
        if (!key) key.emplace();
        if (image != nullptr && !tag.keyParts.empty() && storedKey(tag, *image, *key)) return;
        encodeKey(tag.key->evaluate(record), tag.format, *key);
    } catch (const Error& e) {
        throw Error(fill(translate("xbase", "Index %1, record %2: %3"),
                         {tagWhere(tag.info.name), std::to_string(record.recordNumber()),
                          e.what()}));
    }
}

bool IndexFile::Impl::storedKey(const Tag& tag, const Record& image, std::string& key) {
    const std::vector<std::uint8_t>& bytes = image.bytes();
    key.clear();
    for (const Tag::KeyPart& part : tag.keyParts) {
        if (part.offset + part.length > bytes.size()) return false;
        const char* at = reinterpret_cast<const char*>(bytes.data()) + part.offset;
        if (part.date) {
            int digit[8];
            for (int i = 0; i < 8; ++i) {
                if (at[i] < '0' || at[i] > '9') return false;
                digit[i] = at[i] - '0';
            }
            if (!isValidDate(digit[0] * 1000 + digit[1] * 100 + digit[2] * 10 + digit[3],
                             digit[4] * 10 + digit[5], digit[6] * 10 + digit[7]))
                return false;
        }
        key.append(at, part.length);
    }
    return true;
}

void IndexFile::Impl::requireWritable() {
    if (failed) {
        throw Error(fill(translate("xbase", "Index file %1 was left part-way through an update "
                                            "by a failed write. Nothing more is written to "
                                            "it; check it with 'zelvo-xbase check' and "
                                            "rebuild it (REINDEX) before changing the table "
                                            "again."),
                         {name}));
    }
    // Under the update lock nobody else changes the file: what was read at begin holds.
    if (!locked || !loaded) refresh();
    if (!fileProblem.empty()) {
        throw Error(fill(translate("xbase", "Index file %1 cannot be kept current: %2. Nothing "
                                            "was written; rebuild it in the accounting "
                                            "program (REINDEX)."),
                         {name, fileProblem}));
    }
    for (const Tag& tag : tags) {
        if (!tag.info.maintainable) {
            std::string reason = tag.info.reason;  // some reasons end a sentence already
            if (!reason.empty() && reason.back() == '.') reason.pop_back();
            throw Error(fill(translate("xbase", "Index file %1, tag %2 cannot be kept current: "
                                                "%3. Nothing was written to the table."),
                             {name, tag.info.name, reason}));
        }
    }
}

std::vector<Entry> IndexFile::Impl::collect(const Tag& tag, const RecordScan& records) {
    std::vector<Entry> entries;
    records([&](const RecordSource& record) {
        std::optional<std::string> key = computeEntry(tag, record);
        if (!key) return;
        Entry e;
        e.key = std::move(*key);
        e.record = record.recordNumber();
        entries.push_back(std::move(e));
    });
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return cdx::compareEntry(a.key, a.record, b.key, b.record) < 0;
    });
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].key == entries[i - 1].key &&
            entries[i].record == entries[i - 1].record) {
            throw Error(fill(translate("xbase", "Index %1: record %2 was visited twice."),
                             {tagWhere(tag.info.name), std::to_string(entries[i].record)}));
        }
    }
    if (tag.info.candidate) {
        for (std::size_t i = 1; i < entries.size(); ++i) {
            if (entries[i].key == entries[i - 1].key) {
                throw KeyViolationError(
                    fill(translate("xbase", "Index %1: records %2 and %3 have the same key "
                                            "%4, which must be unique. Nothing was written."),
                         {tagWhere(tag.info.name), std::to_string(entries[i - 1].record),
                          std::to_string(entries[i].record), describeKey(entries[i].key)}));
            }
        }
    }
    if (tag.info.unique) {
        std::vector<Entry> first;
        for (Entry& e : entries) {
            if (first.empty() || first.back().key != e.key) first.push_back(std::move(e));
        }
        entries = std::move(first);
    }
    return entries;
}

void IndexFile::Impl::requireNoUpdate(const char* refusal) const {
    if (depth > 0) throw Error(fill(translate("xbase", refusal), {name}));
}

void IndexFile::Impl::requireRebuildable() {
    for (const Tag& tag : tags) {
        std::string problem;
        if (!tag.headerUsable) {
            problem = tag.structureProblem;
        } else if (!tag.evaluationProblem.empty() || !tag.key) {
            problem = tag.evaluationProblem;
        } else if (tag.format.kind == KeyKind::DateTime) {
            problem = translate("xbase", "its keys are datetimes, whose rounding is not certain "
                                         "to match the accounting program's");
        }
        if (!problem.empty()) {
            throw Error(fill(translate("xbase", "Index %1 cannot be rebuilt: %2. Nothing was "
                                                "written."),
                             {tagWhere(tag.info.name), problem}));
        }
    }
}

void IndexFile::Impl::requireDirectory() {
    if (failed) requireWritable();
    if (!fileProblem.empty()) {
        throw Error(fill(translate("xbase", "Index file %1 cannot be changed: %2."),
                         {name, fileProblem}));
    }
}

// ---- IndexFile ---------------------------------------------------------------------------

IndexFile::IndexFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
IndexFile::~IndexFile() {
    if (impl_) impl_->abort();
}

std::unique_ptr<IndexFile> IndexFile::open(std::unique_ptr<File> file,
                                           std::vector<FieldDescriptor> fields,
                                           const CodePage& page) {
    auto impl = std::make_unique<Impl>(std::move(file), std::move(fields));
    impl->page = &page;
    {
        Impl::ReadLock lock(*impl);
        impl->load();
    }
    return std::unique_ptr<IndexFile>(new IndexFile(std::move(impl)));
}

std::unique_ptr<IndexFile> IndexFile::create(std::unique_ptr<File> file,
                                             std::vector<FieldDescriptor> fields,
                                             const CodePage& page) {
    if (file->size() != 0) {
        throw Error(fill(translate("xbase", "Index file %1 already exists; it is not created again."),
                         {file->name()}));
    }
    // File header, then the empty directory's root leaf on the next page.
    std::vector<std::uint8_t> bytes(kHeaderSize + kPageSize, 0);
    Header header = cdx::makeHeader(
        kHeaderSize, 10, cdx::kOptionDirectory | cdx::kOptionCompound | cdx::kOptionCompact, false,
        "", "");
    std::memcpy(bytes.data(), header.raw.data(), kHeaderSize);
    cdx::Node root;
    root.attributes = cdx::kAttrRoot | cdx::kAttrLeaf;
    root.entryBytesFloor = 3;
    cdx::encodeNode(root, kDirectoryShape, bytes.data() + kHeaderSize);
    file->writeAt(0, bytes.data(), bytes.size());
    file->flush();
    return open(std::move(file), std::move(fields), page);
}

const std::string& IndexFile::fileName() const {
    return impl_->name;
}

std::vector<TagInfo> IndexFile::tags() const {
    std::vector<TagInfo> out;
    for (const Tag& tag : impl_->tags) out.push_back(tag.info);
    return out;
}

void IndexFile::requireWritable() {
    if (impl_->locked) {
        impl_->requireWritable();
        return;
    }
    Impl::ReadLock lock(*impl_);
    impl_->requireWritable();
}

void IndexFile::requireInStep(std::uint32_t recordCount, const RecordScan& records,
                              const RecordScan& newest, std::uint32_t unsettled) {
    if (impl_->locked) {
        impl_->requireInStep(recordCount, records, newest, unsettled);
        return;
    }
    Impl::ReadLock lock(*impl_);
    impl_->requireInStep(recordCount, records, newest, unsettled);
}

void IndexFile::setLockWait(std::chrono::milliseconds wait) {
    impl_->lockWait = wait;
}

void IndexFile::beginUpdate() {
    impl_->begin();
}
void IndexFile::commitUpdate() {
    impl_->commit();
}
void IndexFile::abortUpdate() noexcept {
    impl_->abort();
}
bool IndexFile::updating() const {
    return impl_->depth > 0;
}

void IndexFile::verifyAppend(const RecordSource& record) {
    impl_->inUpdate(
        [&] {
            Impl::AppendPlan plan;
            impl_->planAppend(record, plan);
            impl_->lastAppend = std::move(plan);
            if (const auto* image = dynamic_cast<const Record*>(&record)) {
                impl_->lastAppend->image = image->bytes();
            }
        },
        true);
}

void IndexFile::verifyChange(const RecordSource& before, const RecordSource& after) {
    impl_->inUpdate([&] { impl_->planChange(before, after); }, true);
}

void IndexFile::recordAppended(const RecordSource& record) {
    Impl& impl = *impl_;
    impl.begin();
    Impl::AppendPlan& plan = impl.appendScratch;
    try {
        impl.planAppend(record, plan);
    } catch (...) {
        impl.commit();  // nothing was changed: the caller's update stays open
        throw;
    }
    try {
        impl.applyAppend(plan);
    } catch (...) {
        impl.abort();
        throw;
    }
    impl.commit();
}

void IndexFile::recordChanged(const RecordSource& before, const RecordSource& after) {
    impl_->planAndApply([&] { return impl_->planChange(before, after); });
}


void IndexFile::setRecordScan(RecordScan records) {
    impl_->records = std::move(records);
}

void IndexFile::createTag(const TagDefinition& definition, const RecordScan& records) {
    Impl& impl = *impl_;
    impl.requireNoUpdate(ZELVO_TRANSLATE_NOOP(
        "xbase", "Index file %1 cannot be given a new tag while an update of it is open; commit "
                 "the update first."));
    std::string tagName = upper(definition.name);
    bool validName = !tagName.empty() && tagName.size() <= 10 &&
                     (std::isalpha(static_cast<unsigned char>(tagName[0])) || tagName[0] == '_');
    for (char c : tagName) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') validName = false;
    }
    if (!validName) {
        throw Error(fill(translate("xbase", "'%1' cannot name a tag: use 1 to 10 letters, "
                                            "digits or _, starting with a letter."),
                         {definition.name}));
    }
    if (definition.unique && definition.candidate) {
        throw Error(fill(translate("xbase", "Tag %1 cannot be both UNIQUE and CANDIDATE."), {tagName}));
    }
    // The tag header keeps each expression up to its first NUL byte: one holding a NUL would be
    // stored as another expression than the one its keys are built with.
    for (const std::string* text : {&definition.keyExpression, &definition.forExpression}) {
        if (text->find('\0') != std::string::npos) {
            throw Error(fill(translate("xbase", "Tag %1 cannot be built on an expression holding a "
                                                "NUL byte (character 0): the index file would "
                                                "store it cut short there. Nothing was written."),
                             {tagName}));
        }
    }
    Tag tag;
    tag.info.name = tagName;
    tag.where = impl.tagWhere(tagName);
    tag.info.keyExpression = definition.keyExpression;
    tag.info.forExpression = definition.forExpression;
    tag.info.unique = definition.unique;
    tag.info.candidate = definition.candidate;
    tag.info.descending = definition.descending;
    tag.info.collation = "MACHINE";
    tag.key.emplace(definition.keyExpression, impl.fields, Expression::Use::Index, *impl.page);
    if (!definition.forExpression.empty()) {
        tag.condition.emplace(definition.forExpression, impl.fields, Expression::Use::Index, *impl.page);
        tag.condition->requireLogical();
    }
    tag.format.kind = keyKindOf(tag.key->type());
    if (tag.format.kind == KeyKind::DateTime) {
        throw Error(fill(translate("xbase", "Expression \"%1\" gives datetime keys, whose rounding "
                                            "is not certain to match the accounting program's; "
                                            "index TTOC(field, 1) instead."),
                         {definition.keyExpression}));
    }
    int width = tag.key->width();
    if (tag.format.kind == KeyKind::Character && width <= 0) {
        throw Error(fill(translate("xbase", "Expression \"%1\" has no fixed width; index keys need "
                                            "one (use PADR(..., n) or LEFT(..., n))."),
                         {definition.keyExpression}));
    }
    tag.format.nullable = tag.key->nullable();
    tag.format.length = naturalKeyLength(tag.format.kind, width) + (tag.format.nullable ? 1 : 0);
    if (tag.format.length > cdx::kMaxKeyLength) {
        throw Error(fill(translate("xbase", "Expression \"%1\" makes keys of %2 bytes; an index key "
                                            "holds at most %3."),
                         {definition.keyExpression, std::to_string(tag.format.length),
                          std::to_string(cdx::kMaxKeyLength)}));
    }
    tag.info.nullableKeys = tag.format.nullable;
    tag.info.keyLength = tag.format.length;
    tag.shape.keyLength = tag.format.length;
    tag.shape.pad = tag.format.pad();
    impl.findKeyParts(tag);
    std::uint8_t options = cdx::kOptionCompact | cdx::kOptionCompound;
    if (definition.unique) options |= cdx::kOptionUnique;
    if (definition.candidate) options |= cdx::kOptionCandidate;
    if (tag.format.nullable) options |= cdx::kOptionNullable;
    if (tag.condition) options |= cdx::kOptionHasFor;
    // Checked before anything is allocated: the texts must fit the header's pool.
    cdx::makeHeader(0, tag.format.length, options, definition.descending, definition.keyExpression,
                    definition.forExpression);

    impl.inUpdate([&] {
        impl.requireDirectory();
        std::vector<Entry> entries = impl.collect(tag, records);
        std::uint32_t headerOffset = impl.pager.allocate(kHeaderSize);
        std::uint32_t root = Tree::build(impl.pager, tag.shape, entries);
        Header header = cdx::makeHeader(root, tag.format.length, options, definition.descending,
                                        definition.keyExpression, definition.forExpression);
        impl.pager.putHeader(headerOffset, header, true);
        Tree directory(impl.pager, impl.fileHeader.root(), kDirectoryShape, impl.directoryWhere,
                       cdx::kStageDirectory);
        std::string key = tagName;
        key.resize(10, ' ');
        for (const Tag& existing : impl.tags) {
            if (existing.info.name == tagName) directory.remove(key, existing.info.headerOffset);
        }
        directory.insert(key, headerOffset);
    });
    // Read back what was written, tags and all.
    Impl::ReadLock lock(impl);
    impl.load();
}

void IndexFile::rebuildTag(std::string_view tagName, const RecordScan& records) {
    Impl& impl = *impl_;
    impl.requireNoUpdate(kRebuildDuringUpdate);
    impl.inUpdate([&] {
        impl.requireDirectory();
        Tag& tag = impl.findTag(tagName);
        if (!tag.evaluationProblem.empty() || !tag.key) {
            throw Error(fill(
                translate("xbase", "Index %1 cannot be rebuilt: %2."),
                {impl.tagWhere(tag.info.name),
                 tag.evaluationProblem.empty() ? tag.structureProblem : tag.evaluationProblem}));
        }
        if (tag.format.kind == KeyKind::DateTime) {
            throw Error(fill(translate("xbase", "Index %1 cannot be rebuilt: its keys are datetimes, "
                                                "whose rounding is not certain to match the "
                                                "accounting program's."),
                             {impl.tagWhere(tag.info.name)}));
        }
        std::vector<Entry> entries = impl.collect(tag, records);
        std::uint32_t root = Tree::build(impl.pager, tag.shape, entries);
        Header header = tag.header;
        header.setRoot(root);
        impl.pager.putHeader(tag.info.headerOffset, header, false);
    });
    Impl::ReadLock lock(impl);
    impl.load();
}

void IndexFile::requireRebuildable() {
    Impl& impl = *impl_;
    Impl::ReadLock lock(impl);
    impl.refresh();
    impl.requireRebuildable();
}

void IndexFile::rebuildAll(const RecordScan& records) {
    Impl& impl = *impl_;
    impl.requireNoUpdate(kRebuildDuringUpdate);
    impl.inUpdate([&] {
        impl.requireDirectory();
        impl.requireRebuildable();
        impl.rewriteCompact(records);
    });
    Impl::ReadLock lock(impl);
    impl.load();
}

std::vector<IndexEntry> IndexFile::entries(std::string_view tagName) {
    Impl& impl = *impl_;
    Impl::ReadLock lock(impl);
    impl.refresh();
    if (impl.depth > 0) impl.flushAll();  // appends waiting in an open update count too
    Tag& tag = impl.findTag(tagName);
    if (!tag.headerUsable) {
        throw Error(fill(translate("xbase", "Index %1 cannot be read: %2."),
                         {impl.tagWhere(tag.info.name), tag.structureProblem}));
    }
    std::vector<IndexEntry> out;
    impl.treeOf(tag).forEach([&](std::string_view key, std::uint32_t record) {
        out.push_back(IndexEntry{std::string(key), record});
    });
    return out;
}

std::optional<std::string> IndexFile::keyFor(std::string_view tagName,
                                             const RecordSource& record) const {
    Tag& tag = impl_->findTag(tagName);
    return impl_->computeEntry(tag, record);
}

}  // namespace zelvo::xbase
