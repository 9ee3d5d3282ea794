// Textured, lit model. One text for both stages: the back end compiles it twice, once with
// VERTEX_SHADER and once with FRAGMENT_SHADER defined.
// Engine matrices are row-major with row vectors; uploaded as they are, GLSL sees them
// transposed, so the column-vector products below come out as p * world * view * proj.

#ifdef GL_ES
precision mediump float;
#endif

varying vec2 vUv;
varying vec3 vNormal;
varying float vFog;

#ifdef VERTEX_SHADER
// The vertex stage works at full precision. A mediump float (16 bits on many devices, and in
// Mesa's software renderer) keeps a coordinate of a few hundred metres only to a quarter or half
// metre, so far from the origin the track bed and the rails a tenth of a metre above it would
// trade places in the depth test from frame to frame.
precision highp float;
attribute vec3 vertPos;
attribute vec2 texCoords0;
attribute vec3 vertNormal;

uniform mat4 projMat;
uniform mat4 viewMat;
uniform mat4 worldMat;
uniform mat3 normalMat;
uniform float fogDistance;  // -1 / fog distance, 0 without fog

// Where a vertex lies seen from the camera, worked out from the camera's place rather than the
// world's origin. A run goes a couple of kilometres out before the world is moved back, and a float
// keeps a coordinate there only to about a tenth of a millimetre: taken through the world matrix
// and then the view matrix, each vertex came out rounded on its own, so the beds of two levels
// that overlap in one plane lay a little tilted against each other, and whole rows of the one
// drawn later lost the depth test to the other (thin light and dark lines across the ground).
// The camera's place, taken from the view matrix, comes out the same for every vertex of a frame;
// its difference from the place of a mesh in view is exact, and the rest works with lengths of
// the size of the scene in view.
vec4 viewPosition(vec3 p) {
    vec3 t = viewMat[3].xyz;
    vec3 eye = -vec3(dot(viewMat[0].xyz, t), dot(viewMat[1].xyz, t), dot(viewMat[2].xyz, t));
    // Taken down to a whole 1/1024 m, so that a mesh placed at whole metres keeps its vertices at
    // whole metres from it without rounding: the beds of two levels meet at the same place seen
    // from either one. With the camera's place as it comes (near the origin its finest bits go
    // below a micrometre), each bed rounded its joint on its own, and now and then a pixel of
    // what lies beyond showed between them.
    eye = floor(eye * 1024.0) / 1024.0;
    vec3 w = worldMat[0].xyz * p.x + worldMat[1].xyz * p.y + worldMat[2].xyz * p.z + (worldMat[3].xyz - eye);
    // What the view matrix makes of that place: the step it was taken down by, turned, and the
    // difference when the view matrix also scales.
    vec3 rest = viewMat[0].xyz * eye.x + viewMat[1].xyz * eye.y + viewMat[2].xyz * eye.z + t;
    return vec4(viewMat[0].xyz * w.x + viewMat[1].xyz * w.y + viewMat[2].xyz * w.z + rest, 1.0);
}

void main() {
    vec4 viewPos = viewPosition(vertPos);
    gl_Position = projMat * viewPos;
    // No uvOffset here: the renderer writes it only for materials with UV animation, so a
    // model drawn without would read the uniform's never-written start value.
    vUv = texCoords0;
    vNormal = normalMat * vertNormal;
    vFog = 1.0 - exp(length(viewPos.xyz) * fogDistance);
}
#endif

#ifdef FRAGMENT_SHADER
uniform sampler2D tex0;
uniform vec4 color;
uniform vec4 meshColor;
uniform float materialEmit;
uniform vec3 light0Color;
uniform vec3 light0Direction;

const vec3 kFogColor = vec3(0.62, 0.70, 0.80);

void main() {
    vec4 albedo = texture2D(tex0, vUv) * color * meshColor;
    // A light's direction points from the lit scene towards the light (its placement, turned
    // by its parent); empty light slots come with no colour.
    float diffuse = max(dot(normalize(vNormal), normalize(light0Direction)), 0.0);
    vec3 lit = albedo.rgb * (light0Color * diffuse + vec3(materialEmit));
    gl_FragColor = vec4(mix(lit, kFogColor, clamp(vFog, 0.0, 1.0)), albedo.a);
}
#endif
