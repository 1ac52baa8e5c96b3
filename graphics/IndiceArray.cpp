/*
 * Manages the bank that holds a surface's indices: FillCopy deletes the bank the target's own
 * constructor made before storing the copy there.
 */
#include "graphics/IndiceArray.h"

namespace Corvantis {

IndiceArray::IndiceArray() : bank(Bank::Create(0)) {}

IndiceArray::~IndiceArray() { delete bank; }

void IndiceArray::Clear() { bank->Resize(0); }

void IndiceArray::Write(Stream*) {}

void IndiceArray::Read(Stream*) {}

IndiceArray* IndiceArray::FillCopy(IndiceArray* copy) const {
    copy->dynamic = dynamic;
    delete copy->bank;
    copy->bank = bank->Copy();
    return copy;
}

}  // namespace Corvantis
