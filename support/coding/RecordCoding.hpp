#pragma once

#include "support/coding/Field.hpp"

#include <nlohmann/json_fwd.hpp>

namespace Support {

class CodingPath;
struct CodingOptions;

/// One record's coding, through which RecordCoder reads and writes every record (its functions
/// are defined in RecordCoder.hpp). They are not inline, so a module whose records are coded in
/// many files can compile each record's coding once: the record's header declares
/// `extern template struct Support::RecordCoding<R>;` and the record's source, which includes
/// RecordCoder.hpp, defines `template struct Support::RecordCoding<R>;`. Otherwise every file
/// that codes a record generates its coding again, and that of the records nested in it.
template <CodedRecord R> struct RecordCoding {
    static R read(const nlohmann::json& json, CodingPath& path, const CodingOptions& options);
    static nlohmann::json write(const R& record, const CodingOptions& options);
    static nlohmann::ordered_json writeOrdered(const R& record, const CodingOptions& options);
};

} // namespace Support
