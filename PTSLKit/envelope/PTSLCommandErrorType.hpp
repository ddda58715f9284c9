/*
 * Fixes the numbers that stand for the command errors and declares the table through which the
 * generic enumeration helpers reach them. The numbers are part of the exchange with Pro Tools, so
 * a case must keep its number when others are added or moved.
 */
#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The type of an error that Pro Tools reports for a command.
enum class PTSLCommandErrorType : std::int32_t {
    // Zero is a real error, so a value-initialised PTSLCommandErrorType means this case;
    // PTSLCommandError holds an optional to express that no known type was given.
    osWritePermissions = 0,
    osErrorCode = 1,
    osNoLocationFound = 2,
    osNoSessionFound = 3,
    osFilePathLocation = 4,
    osReadError = 5,
    osDiskSpace = 6,
    osDuplicateName = 7,
    osIllegalCharacters = 8,
    osCharactersLimit = 9,
    osProToolsIsNotAvailable = 10,
    osNoFilePathFound = 11,
    ptUnknownError = 100,
    ptNoTemplateGroup = 101,
    ptNoTemplate = 102,
    ptSampleRateMismatch = 103,
    ptNoVideoTrackFound = 104,
    ptNoTracksFound = 105,
    ptNoOpenedSession = 106,
    ptNoTrackFound = 107,
    ptNoClipsFound = 108,
    ptNoSelection = 109,
    ptRecordDrive = 110,
    ptNoPresetFound = 111,
    ptFileTypeMXF = 112,
    ptCopyOptionCopy = 113,
    ptCopyOptionLink = 114,
    ptQuantizeEdits = 115,
    ptExportAsMultichannel = 116,
    ptIllegalCharactersComments = 117,
    ptIllegalCharactersSequenceName = 118,
    ptMaxCharactersComments = 119,
    ptMaxCharactersSequenceName = 120,
    ptNoSequenceName = 121,
    ptInvalidTask = 122,
    ptFileNotFound = 123,
    ptInvalidSelection = 124,
    ptReadOnlySession = 125,
    ptInvalidParameter = 126,
    ptForbidden = 127,
    ptNoTimelineFound = 128,
    ptArgumentOutOfRange = 129,
    ptForbiddenTrackType = 130,
    ptNoVideoEngineFound = 131,
    ptNoDspHardwareFound = 132,
    ptUnsupportedCommand = 133,
    ptHostNotReady = 134,
    ptCannotBeDone = 135,
    ptResponseLengthExceeded = 136,
    ptCommandTimeout = 137,
    ptHostIsBusy = 138,
    // The prefix changes here but the numbers run on from 138.
    ceTypePTDeprecatedParameter = 139,
    ceTypePTDeprecatedParameterValue = 140,
    ceTypePTGlobalRendererRequired = 141,
    ptInfo = 200,
    sdkVersionMismatch = 401,
    sdkNotImplemented = 402,
    sdkSessionIdParseError = 403,
    sdkGrpcGeneric = 501,
};

// This declaration must be seen before code uses the traits for this type, or the primary template
// would be picked instead.
template <> struct PTSLEnumTraits<PTSLCommandErrorType> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
