#include "graphics/IndiceArray.h"

namespace Corvantis {

IndiceArray::IndiceArray() : bank(Bank::Create(0)) {}

IndiceArray::~IndiceArray() { delete bank; }

void IndiceArray::Clear() { bank->Resize(0); }

void IndiceArray::Write(Stream*) {}

void IndiceArray::Read(Stream*) {}

}  // namespace Corvantis
