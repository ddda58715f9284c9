#include "platform/code/PRReview.hpp"

#include "support/coding/RecordCoder.hpp"

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::PRReview>;
template struct Support::RecordCoding<KeloAPIKit::PRReviewsEnvelope>;
template struct Support::RecordCoding<KeloAPIKit::PRReviewEnvelope>;
