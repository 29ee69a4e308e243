// The plan as one JSON document, for scripts: the facts of print_plan under
// the field names of docs/json.md.
#pragma once

#include <cstdio>

#include "plan/plan_report.h"
#include "plan/plan_run.h"

// The name and version of the documents' layout, in every document's
// "format" field; raised when a field changes its meaning or goes.
inline constexpr const char* json_format = "quillobrantix-plan/1";

void print_plan_json(std::FILE* out, const RunPlan& plan, const ReportOptions& options);
