#include "platform/devices/DeviceReplies.hpp"

#include "support/coding/RecordCoder.hpp"

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::ShellCapRelay>;
template struct Support::RecordCoding<KeloAPIKit::DeviceTvSwitch>;
template struct Support::RecordCoding<KeloAPIKit::DeviceTvService>;
template struct Support::RecordCoding<KeloAPIKit::DeviceRpcEnvelope>;
