/*
 * Routes a run's post-actions so that the disc burn goes to a DiscStep while every other delivery,
 * abort and hang-up call passes unchanged to another RunDeliveries. Both are held by reference, so
 * they must outlive this object.
 */
#pragma once

#include "backup/RunDeliveries.h"
#include "disc/DiscStep.h"

namespace stowline::disc {

// The disc step as the run's first post-action; the other steps go to `others`.
class DiscDeliveries final : public backup::RunDeliveries {
public:
    DiscDeliveries(DiscStep& step, backup::RunDeliveries& others) : step_(step), others_(others) {}

    // The burn never reaches others_, so that object's own burnDisc is not called through this
    // wrapper.
    void burnDisc(backup::RunState& run) override { step_.burn(run); }
    void dialUp(backup::RunState& run) override { others_.dialUp(run); }
    void startEmailDelivery(backup::RunState& run) override { others_.startEmailDelivery(run); }
    void startFtpDelivery(backup::RunState& run) override { others_.startFtpDelivery(run); }
    void startS3Delivery(backup::RunState& run) override { others_.startS3Delivery(run); }
    void startRcloneDelivery(backup::RunState& run) override { others_.startRcloneDelivery(run); }
    void abortClients() override { others_.abortClients(); }
    void abortDeliveries(backup::RunState& run) override { others_.abortDeliveries(run); }
    void hangUp(backup::RunState& run) override { others_.hangUp(run); }

private:
    DiscStep& step_;
    backup::RunDeliveries& others_;
};

} // namespace stowline::disc
