#include "platform/publishing/KeloSite.hpp"

#include "support/coding/RecordCoder.hpp"

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::KeloSite>;
template struct Support::RecordCoding<KeloAPIKit::SiteUrls>;
template struct Support::RecordCoding<KeloAPIKit::SitePublishState>;
