#pragma once
// Setting a transform's world position, world rotation and local scale in one step (the canvas
// fitting's placement of a screen-space root): the world values are taken through the ancestors,
// root first, into local ones; the local scale is the diagonal of `scale`. Marks what changed in
// the hierarchy's change masks without sending a message and answers whether anything changed.
class Matrix3x3f;
class Transform;
struct Quaternionf;
struct Vector3f;

bool SetWorldPositionRotationAndLocalScale(Transform& transform, const Vector3f& position, const Quaternionf& rotation,
                                           const Matrix3x3f& scale);
