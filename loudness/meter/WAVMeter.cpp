/*
 * Couples a decoder to a meter: feed() pushes bytes in, decoded blocks go on to the meter, and the
 * first WAVError is kept until finish() throws it.
 */
#include "loudness/meter/WAVMeter.hpp"

namespace ZuzaridiZid {

// The callback captures `this`, so the object must stay at one address.
WAVMeter::WAVMeter()
    : decoder_([this](const WAVDecoder::Block& block) {
          if (block.startsData)
              meter_.emplace(static_cast<double>(block.format.sampleRate), block.channels.size());
          meter_->add(block.channels);
      }) {}

void WAVMeter::feed(std::string_view bytes) {
    if (error_) return;
    try {
        decoder_.feed(bytes);
    } catch (const WAVError& error) {
        error_ = error;
    }
}

std::optional<LoudnessMeter::FileMeasurement> WAVMeter::finish() {
    if (error_) throw *error_;
    const std::optional<WAVFormat> format = decoder_.finish();
    if (!format) return std::nullopt;
    return LoudnessMeter::FileMeasurement{meter_->measurement(), *format};
}

} // namespace ZuzaridiZid
