// SPDX-License-Identifier: GPL-3.0-or-later
// The component base of the audio classes: an owner that frees what it owns, a name and a tag,
// free notification between components, and the being-destroyed state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wave/Classes.h"

enum TOperation : uint8_t { opInsert, opRemove };

class TComponent : public TObject {
 public:
  // A component created with an owner belongs to it: the owner deletes it when it is destroyed,
  // so such a component must live on the heap and must not be deleted by anybody else first
  // without leaving its owner (deleting it does that).
  explicit TComponent(TComponent* Owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t Value) { FTag = Value; }

  size_t ComponentCount() const { return FComponents.size(); }

  // Asks to be told (Notification with opRemove) when AComponent is destroyed. The link runs both
  // ways, so whichever of the two goes first tells the other. Asking twice registers once.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // True from the start of destruction on.
  bool IsDestroying() const { return FDestroying; }

 protected:
  // Marks the component as being destroyed. Every concrete destructor calls it first.
  void Destroying() { FDestroying = true; }
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void AddFreeNotify(TComponent* AComponent);
  void DropFreeNotify(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::string FName;
  intptr_t FTag = 0;
  bool FDestroying = false;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};
