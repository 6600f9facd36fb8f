/*
 * Holds the flag as an atomic, so one thread may cancel while another polls.
 */
#include "backend/CancellationToken.h"

CancellationToken::CancellationToken() : _cancelled(std::make_shared<std::atomic_bool>(false)) {}

bool CancellationToken::cancelled() const
{
    return _cancelled->load();
}

void CancellationToken::cancel()
{
    _cancelled->store(true);
}
