#pragma once

#include <atomic>
#include <memory>

// Lets whoever started an image load say that the result is no longer
// wanted. Copies share one flag: the caller keeps a copy, hands another to the
// load, and sets it later. The flag only ever goes from false to true.
class CancellationToken {
public:
    CancellationToken();

    bool cancelled() const;
    void cancel();

private:
    std::shared_ptr<std::atomic_bool> _cancelled;
};
