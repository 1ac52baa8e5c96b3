#include "scene/ModelFactory.h"

#include "scene/Model.h"

namespace Corvantis {

ModelFactory::~ModelFactory() { Reset(); }

std::string ModelFactory::GetClassName() { return "ModelFactory"; }

bool ModelFactory::Reload(int) {
    Reset();
    return false;
}

void ModelFactory::Reset() {
    delete root;
    root = nullptr;
}

Asset* ModelFactory::Copy() { return nullptr; }

Model* ModelFactory::Instance() {
    if (!root) return nullptr;
    Model* model = static_cast<Model*>(root->Instance(true));
    if (model && !model->factory) {
        model->factory = this;
        AddRef();
    }
    return model;
}

}  // namespace Corvantis
