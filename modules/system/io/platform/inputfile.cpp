/*
 * Maps each result of the file checks to fixed wording; maxSize shows up only in the TooLarge
 * text, so pass the limit the check ran with.
 */
#include "platform/inputfile.h"

namespace kvx::platform {

std::string inputFileProblem(InputFileResult result, uint64_t maxSize)
{
    switch (result) {
    case InputFileResult::Ok:
        return std::string();
    case InputFileResult::Missing:
        return "does not exist";
    case InputFileResult::NotRegular:
        return "is not a regular file";
    case InputFileResult::TooLarge:
        return "is larger than " + std::to_string(maxSize) + " bytes";
    case InputFileResult::Empty:
        return "is empty";
    case InputFileResult::OpenFailed:
        return "does not open";
    // Leaves the switch for the final return, which also covers values outside the enum.
    case InputFileResult::ReadFailed:
        break;
    }
    return "could not be read";
}

}  // namespace kvx::platform
