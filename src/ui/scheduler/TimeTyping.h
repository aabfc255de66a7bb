#pragma once

class QDateTimeEdit;

namespace stowline::ui {

// Lets a time be typed as it is written, "02:00:00": a time field moves to the next
// section by itself once a section's digits are complete, and the separator typed next
// would then skip one more section (02 → minutes, ":" → seconds). That separator is
// taken as already done.
void takeTypedSeparatorsAsWritten(QDateTimeEdit& edit);

} // namespace stowline::ui
