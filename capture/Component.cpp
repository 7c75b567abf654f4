// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/Component.h"

#include <algorithm>

// Keeps components in a tree of owners and tells them when others come or go. Deleting an owner
// deletes what it owns, while free-notification links join components regardless of ownership and
// are held on both sides, so that either end can undo them. Notification passes each insert or
// remove down through the owned components.
TComponent::TComponent(TComponent* Owner) {
  if (Owner != nullptr) Owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell everyone linked by free notification, then forget the links on both sides.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    // Both sides drop the link before the call, so the RemoveFreeNotification inside Notification
    // finds it already gone.
    FFreeNotifies.pop_back();
    other->DropFreeNotify(this);
    other->Notification(this, opRemove);
  }
  // Owned components go first; each one leaves this owner as it is deleted.
  while (!FComponents.empty()) delete FComponents.back();
  // This shortens the owner's FComponents, which is what ends the delete loop of an owner being
  // destroyed.
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this) return;
  AddFreeNotify(AComponent);
  AComponent->AddFreeNotify(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  DropFreeNotify(AComponent);
  AComponent->DropFreeNotify(this);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent != nullptr) RemoveFreeNotification(AComponent);
  for (TComponent* owned : FComponents) {
    // Handlers must not add or remove components of this owner, as that would invalidate the
    // running loop.
    if (owned != AComponent) owned->Notification(AComponent, Operation);
  }
}

void TComponent::InsertComponent(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  AComponent->FOwner = nullptr;
  // AComponent is already off the list, so only this owner and its remaining components hear of
  // it.
  Notification(AComponent, opRemove);
}

void TComponent::AddFreeNotify(TComponent* AComponent) {
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(AComponent);
  }
}

void TComponent::DropFreeNotify(TComponent* AComponent) {
  auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
  if (it != FFreeNotifies.end()) FFreeNotifies.erase(it);
}
