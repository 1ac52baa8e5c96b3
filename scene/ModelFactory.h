#pragma once
// A model file loaded once and cached in the graphics driver: it keeps the loaded model
// tree outside every world, and Model::Load hands out instances of it, each holding one
// reference. The model file reader is not built yet: every read fails.
#include "files/Asset.h"

namespace Corvantis {

class Model;

class ModelFactory : public Asset {
public:
    // Root of the loaded tree; owned.
    Model* root = nullptr;

    ~ModelFactory() override;
    std::string GetClassName() override;
    // Reads the model file at the path; false, as no reader exists yet.
    bool Reload(int flags) override;
    // Deletes the loaded tree.
    void Reset() override;
    // Null: models hand out instances instead.
    Asset* Copy() override;
    // A copy of the tree in the current world holding one reference to the factory; null
    // without a tree.
    virtual Model* Instance();
};

}  // namespace Corvantis
