#include "platform/vcl/Exceptions.h"

#include "platform/vcl/Format.h"

namespace vcl {

void Abort()
{
    throw EAbort();
}

void CheckListIndex(long long index, std::size_t count)
{
    if (index < 0 || static_cast<unsigned long long>(index) >= count)
        throw EListError(Format("List index out of bounds (%d)", index));
}

}  // namespace vcl
