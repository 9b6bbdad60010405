// The utility library's maths in the row-vector convention, its left-handed
// camera matrices, and colour packing.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/platform/d3dx8.h"

namespace {

constexpr float kPi = 3.14159265358979f;

void expectNear(const D3DXVECTOR3& v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

void expectNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-5f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}

D3DXVECTOR3 apply(const D3DXMATRIX& m, D3DXVECTOR3 p) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}

TEST(Matrices, ProductAppliesTheLeftFactorFirst) {
  D3DXMATRIX scale, move, both;
  D3DXMatrixScaling(&scale, 2, 3, 4);
  D3DXMatrixTranslation(&move, 10, 20, 30);
  D3DXMatrixMultiply(&both, &scale, &move);
  expectNear(apply(both, {1, 1, 1}), 12, 23, 34);
  D3DXMatrixMultiply(&both, &move, &scale);
  expectNear(apply(both, {1, 1, 1}), 22, 63, 124);
  EXPECT_FLOAT_EQ(move._41, 10);            // the translation lives in the fourth row
  D3DXMatrixMultiply(&move, &move, &move);  // out may alias the inputs
  expectNear(apply(move, {0, 0, 0}), 20, 40, 60);
}

TEST(Matrices, RotationsTurnLeftHanded) {
  D3DXMATRIX r;
  expectNear(apply(*D3DXMatrixRotationZ(&r, kPi / 2), {1, 0, 0}), 0, 1, 0);
  expectNear(apply(*D3DXMatrixRotationX(&r, kPi / 2), {0, 1, 0}), 0, 0, 1);
  expectNear(apply(*D3DXMatrixRotationY(&r, kPi / 2), {0, 0, 1}), 1, 0, 0);
  const D3DXVECTOR3 axis{1, 1, 1};
  D3DXMATRIX aboutAxis;
  D3DXMatrixRotationAxis(&aboutAxis, &axis, 2 * kPi / 3);
  expectNear(apply(aboutAxis, {1, 0, 0}), 0, 1, 0);  // a third of a turn cycles the axes
  const float s = std::sin(kPi / 3) / std::sqrt(3.0f);
  const D3DXQUATERNION q{s, s, s, std::cos(kPi / 3)};
  D3DXMATRIX fromQuaternion;
  expectNear(*D3DXMatrixRotationQuaternion(&fromQuaternion, &q), aboutAxis);
  D3DXQUATERNION back;
  D3DXQuaternionRotationMatrix(&back, &aboutAxis);
  EXPECT_NEAR(back.x, q.x, 1e-5f);
  EXPECT_NEAR(back.w, q.w, 1e-5f);
}

TEST(Matrices, InverseUndoesAndReportsTheDeterminant) {
  const D3DXVECTOR3 axis{0.3f, -1, 2};
  D3DXMATRIX rotation, scale, move, m, inverse, product, identity;
  D3DXMatrixRotationAxis(&rotation, &axis, 0.7f);
  D3DXMatrixScaling(&scale, 2, 2, 0.5f);
  D3DXMatrixTranslation(&move, 1, -2, 3);
  D3DXMatrixMultiply(&m, &scale, &rotation);
  D3DXMatrixMultiply(&m, &m, &move);
  float det = 0;
  ASSERT_NE(D3DXMatrixInverse(&inverse, &det, &m), nullptr);
  EXPECT_NEAR(det, 2.0f, 1e-5f);
  D3DXMatrixMultiply(&product, &m, &inverse);
  expectNear(product, *D3DXMatrixIdentity(&identity));

  D3DXMATRIX singular;
  D3DXMatrixScaling(&singular, 1, 0, 1);
  D3DXMATRIX untouched = identity;
  EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &singular), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&untouched));
}

TEST(Matrices, AffineTransformationScalesRotatesAboutTheCentreThenMoves) {
  const D3DXVECTOR3 centre{1, 0, 0}, move{0, 0, 5};
  const D3DXQUATERNION quarterZ{0, 0, std::sin(kPi / 4), std::cos(kPi / 4)};
  D3DXMATRIX m;
  D3DXMatrixAffineTransformation(&m, 2, &centre, &quarterZ, &move);
  // (1,0,0) scales to (2,0,0), turns a quarter about (1,0,0) to (1,1,0), moves to (1,1,5).
  expectNear(apply(m, {1, 0, 0}), 1, 1, 5);
  D3DXMatrixAffineTransformation(&m, 3, nullptr, nullptr, nullptr);
  expectNear(apply(m, {1, 2, 3}), 3, 6, 9);
}

TEST(Camera, LookAtPutsTheTargetStraightAheadLeftHanded) {
  const D3DXVECTOR3 eye{0, 0, -5}, at{0, 0, 0}, up{0, 1, 0};
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  expectNear(apply(view, {0, 0, 0}), 0, 0, 5);  // 5 ahead
  expectNear(apply(view, {1, 0, 0}), 1, 0, 5);  // +x to the right
  expectNear(apply(view, {0, 1, 0}), 0, 1, 5);  // +y up
  const D3DXVECTOR3 eye2{3, 0, 0}, at2{0, 0, 0};
  D3DXMatrixLookAtLH(&view, &eye2, &at2, &up);
  expectNear(apply(view, {0, 0, 0}), 0, 0, 3);
  expectNear(apply(view, {0, 0, 1}), 1, 0, 3);  // looking down -x, +z is on the right
}

TEST(Camera, PerspectiveMapsNearToZeroAndFarToOne) {
  D3DXMATRIX p;
  D3DXMatrixPerspectiveFovLH(&p, kPi / 2, 2.0f, 1, 100);
  expectNear(apply(p, {0, 0, 1}), 0, 0, 0);
  expectNear(apply(p, {0, 0, 100}), 0, 0, 1);
  // 90 degrees high: y = z is the top edge; aspect 2 is width over height.
  expectNear(apply(p, {0, 10, 10}), 0, 1, (100.0f / 99) * (1 - 1.0f / 10));
  expectNear(apply(p, {20, 0, 10}), 1, 0, (100.0f / 99) * (1 - 1.0f / 10));
  D3DXVECTOR4 clip;
  const D3DXVECTOR3 point{0, 0, 7};
  D3DXVec3Transform(&clip, &point, &p);
  EXPECT_FLOAT_EQ(clip.w, 7);  // w is the view depth
}

TEST(Quaternions, SlerpFollowsTheShorterArc) {
  D3DXQUATERNION identity, quarter, half, out;
  D3DXQuaternionIdentity(&identity);
  EXPECT_EQ(identity.w, 1.0f);
  quarter = {0, 0, std::sin(kPi / 4), std::cos(kPi / 4)};
  half = {0, 0, std::sin(kPi / 8), std::cos(kPi / 8)};
  D3DXQuaternionSlerp(&out, &identity, &quarter, 0.5f);
  EXPECT_NEAR(out.z, half.z, 1e-5f);
  EXPECT_NEAR(out.w, half.w, 1e-5f);
  const D3DXQUATERNION negated{-quarter.x, -quarter.y, -quarter.z, -quarter.w};  // the same rotation
  D3DXQuaternionSlerp(&out, &identity, &negated, 0.5f);
  EXPECT_NEAR(std::fabs(out.z), half.z, 1e-5f);
  EXPECT_NEAR(std::fabs(out.w), half.w, 1e-5f);
  D3DXQuaternionSlerp(&out, &identity, &quarter, 0.0f);
  EXPECT_NEAR(out.w, 1.0f, 1e-6f);
  D3DXQuaternionSlerp(&out, &identity, &identity, 0.3f);  // no angle to divide by
  EXPECT_NEAR(out.w, 1.0f, 1e-6f);
  const D3DXQUATERNION longOne{0, 0, 3, 4};
  D3DXQuaternionNormalize(&out, &longOne);
  EXPECT_FLOAT_EQ(out.z, 0.6f);
  EXPECT_FLOAT_EQ(out.w, 0.8f);
}

TEST(Vectors, BasicsPlanesAndDirections) {
  const D3DXVECTOR3 a{1, 2, 3}, b{4, 5, 6};
  D3DXVECTOR3 v;
  expectNear(*D3DXVec3Cross(&v, &a, &b), -3, 6, -3);
  EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 32);
  expectNear(*D3DXVec3Lerp(&v, &a, &b, 0.5f), 2.5f, 3.5f, 4.5f);
  expectNear(*D3DXVec3Normalize(&v, &b), 4 / std::sqrt(77.0f), 5 / std::sqrt(77.0f), 6 / std::sqrt(77.0f));
  const D3DXVECTOR3 zero{0, 0, 0};
  expectNear(*D3DXVec3Normalize(&v, &zero), 0, 0, 0);
  D3DXMATRIX move;
  D3DXMatrixTranslation(&move, 5, 5, 5);
  expectNear(*D3DXVec3TransformNormal(&v, &a, &move), 1, 2, 3);  // directions ignore the translation
  const D3DXPLANE floor{0, 1, 0, -2};
  EXPECT_FLOAT_EQ(D3DXPlaneDotCoord(&floor, &a), 0);
  EXPECT_FLOAT_EQ(D3DXPlaneDotCoord(&floor, &b), 3);
}

TEST(Colors, PackAlphaRedGreenBlueModulo256) {
  EXPECT_EQ(D3DColorARGB(100, 255, 255, 0), 0x64FFFF00u);
  EXPECT_EQ(D3DColorRGBA(255, 255, 0, 100), 0x64FFFF00u);
  EXPECT_EQ(D3DColorXRGB(1, 2, 3), 0xFF010203u);
  EXPECT_EQ(D3DColorARGB(256, -1, 257, 512), 0x00FF0100u);
}

}  // namespace
