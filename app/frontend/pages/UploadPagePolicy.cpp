/*
 * Holds the default after-upload step, which needs `UploadPageFlow` as a complete type.
 */
#include "frontend/pages/UploadPagePolicy.h"

#include "frontend/pages/UploadPageFlow.h"

void UploadPagePolicy::uploadFinished(UploadPageFlow& flow, const UploadPageOutcome& outcome)
{
    flow.loadNewPartExamination(outcome);
}
