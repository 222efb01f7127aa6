// Results of the domain, alias and list stores (domain_store.h,
// alias_store.h, list_store.h).
#pragma once

namespace orvel::common {

enum class StoreStatus {
  kOk,
  kRefusedName,  // a name that cannot become a key, folder or line (nothing changed)
  kNotFound,     // no such domain, alias or list
  kExists,       // already there
  kFailed,       // the store could not be changed (a key missing, a lock, a write)
};

}  // namespace orvel::common
