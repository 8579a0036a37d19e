/*
 * Raises the library's standard errors and shows caught exceptions in an error box, staying silent
 * for EAbort and anything derived from it.
 */
#include "platform/vcl/Exceptions.h"

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Format.h"

namespace vcl {

void Abort()
{
    throw EAbort();
}

void CheckListIndex(long long index, std::size_t count)
{
    // With a count of 3, indexes 0 to 2 pass; an empty list refuses all.
    if (index < 0 || static_cast<unsigned long long>(index) >= count)
        throw EListError(Format("List index out of bounds (%d)", index));
}

void ShowException(const std::exception& e)
{
    if (dynamic_cast<const EAbort*>(&e) != nullptr)
        return;
    MessageDlg(e.what(), mtError, Buttons({mbOK}), 0);
}

}  // namespace vcl
