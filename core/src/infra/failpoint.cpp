/*
 * Holds the single process-wide hook pointer that the header's inline seams read.
 */
#include "infra/failpoint.h"

namespace qmcore::failpoint {

namespace detail {
std::atomic<const Hooks *> installed {nullptr};
}

void install(const Hooks *hooks) noexcept
{
    detail::installed.store(hooks, std::memory_order_release);
}

} // namespace qmcore::failpoint
