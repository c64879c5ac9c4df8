// Placeholder until the validation rules land: every model is accepted.
#include "valid.hpp"

namespace culprix {

Status validate(const Input&) { return {}; }

} // namespace culprix
