/*
 * Finds a model inside a provider row, turns the routing and status enums into text and back, and
 * prices a call. The parsers differ on unknown text: parse_routing falls back to fail, while
 * parse_status gives nullopt and leaves the choice to its caller.
 */
#include "integrations/ai/model.h"

namespace integrations::ai {

// The pointer leads into this row's models vector, so it holds while the row lives and the vector
// is unchanged.
const AiModel* ProviderRow::model(std::string_view model_id) const {
    for (const AiModel& candidate : models) {
        if (candidate.id == model_id) {
            return &candidate;
        }
    }
    return nullptr;
}

const AiModel* ProviderRow::first_enabled() const {
    for (const AiModel& candidate : models) {
        if (candidate.enabled) {
            return &candidate;
        }
    }
    return nullptr;
}

std::string_view routing_name(FailureRouting routing) {
    switch (routing) {
        case FailureRouting::error_path:
            return "error_path";
        case FailureRouting::human_review:
            return "human_review";
        case FailureRouting::fail:
            break;
    }
    return "fail";
}

FailureRouting parse_routing(std::string_view name) {
    if (name == "error_path") {
        return FailureRouting::error_path;
    }
    if (name == "human_review") {
        return FailureRouting::human_review;
    }
    return FailureRouting::fail;
}

std::string_view status_name(RunStatus status) {
    switch (status) {
        case RunStatus::success:
            return "success";
        case RunStatus::invalid:
            return "invalid";
        case RunStatus::limit_exceeded:
            return "limit_exceeded";
        case RunStatus::error:
            break;
    }
    return "error";
}

// Compares with status_name, so both directions share one spelling; a new status must join this
// list too, or its name reads as nullopt.
std::optional<RunStatus> parse_status(std::string_view name) {
    for (const RunStatus status :
         {RunStatus::success, RunStatus::error, RunStatus::invalid, RunStatus::limit_exceeded}) {
        if (status_name(status) == name) {
            return status;
        }
    }
    return std::nullopt;
}

double cost_of(const AiModel& model, std::int64_t input_tokens, std::int64_t output_tokens) {
    // 1500 input tokens at 0.002 and 500 output tokens at 0.004 give 0.003 + 0.002 = 0.005.
    return static_cast<double>(input_tokens) / 1000.0 * model.input_price_per_1k +
           static_cast<double>(output_tokens) / 1000.0 * model.output_price_per_1k;
}

}  // namespace integrations::ai
